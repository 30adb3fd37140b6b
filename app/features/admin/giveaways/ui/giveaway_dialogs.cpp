// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/ui/giveaway_dialogs.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/theme/theme.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "features/admin/ui/admin_dialog.h"
#include "shared/date_picker_dialog.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"
#include "shared/page_parts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QString kRequired = QStringLiteral("Required");
constexpr int kMaxScrollHeight = 520;

QLabel* requiredLine(const QString& key, QWidget* parent) {
    QLabel* line = plainLabel(kRequired, parent, key, QStringLiteral("error"));
    line->hide();
    return line;
}

QLabel* errorLine(const QString& key, QWidget* parent) {
    QLabel* line = plainLabel(QString(), parent, key, QStringLiteral("error"));
    line->hide();
    return line;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setFont(theme::uiFont(13, QFont::DemiBold));
    return label;
}

// A scrolling column inside a dialog that stays within the window.
QVBoxLayout* scrollingColumn(QVBoxLayout& outer, QWidget* owner) {
    auto* scroll = new QScrollArea(owner);
    scroll->setObjectName(QStringLiteral("giveawayDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, theme::spacing::md, 0);
    column->setSpacing(theme::spacing::sm);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    outer.addWidget(scroll, 1);
    return column;
}

// Once the form is built: the dialog asks for the whole form's height, up to what a window shows.
void fitScroll(QWidget& form) {
    if (auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("giveawayDialogScroll")))
        scroll->setMinimumHeight(std::min(scroll->widget()->sizeHint().height(), kMaxScrollHeight));
}

void finishDialog(QWidget* form) {
    if (ModalOverlay* dialog = ModalOverlay::of(form))
        dialog->finish(true);
}

} // namespace

QPushButton* giveawayButton(const QString& text, const QString& key, const QString& variant,
                            QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    if (!variant.isEmpty())
        theme::setVariant(*b, variant);
    return b;
}

GiveawayFieldsForm::GiveawayFieldsForm(AdminFieldsForm form, Submit onSubmit, QWidget* parent)
    : QWidget(parent)
    , m_form(std::move(form))
    , m_onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("giveawayFieldsForm"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    QLabel* title = plainLabel(m_form.title, this, QStringLiteral("giveawayFieldsTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);
    QVBoxLayout* column = scrollingColumn(*outer, this);
    column->addWidget(mutedNote(m_form.intro, this, QStringLiteral("giveawayFieldsIntro")));
    for (const AdminField& field : m_form.fields) {
        m_values[field.key] = field.initial;
        column->addWidget(fieldLabel(field.shownLabel(), this));
        auto* edit = new QLineEdit(field.initial, this);
        edit->setObjectName(QStringLiteral("giveawayField_") + field.key);
        edit->setAccessibleName(field.shownLabel());
        edit->setMaxLength(field.maxLength);
        const QString key = field.key;
        connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& text) {
            m_values[key] = text.trimmed();
            if (QLabel* required = m_required[key]; required && !text.trimmed().isEmpty())
                required->hide();
        });
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (m_save->isEnabled())
                runDetached(save(), QStringLiteral("giveaway fields save"));
        });
        column->addWidget(edit);
        m_edits[key] = edit;
        if (!field.optional) {
            m_required[key] = requiredLine(QStringLiteral("giveawayFieldRequired_") + key, this);
            column->addWidget(m_required[key]);
        }
    }
    if (m_form.attestation) {
        // The box and its sentence side by side, so that the sentence wraps in a narrow dialog.
        const QString sentence =
            QStringLiteral("The winner has confirmed in writing that they are 18 or older.");
        auto* row = new QHBoxLayout;
        m_attested = new QCheckBox(this);
        m_attested->setObjectName(QStringLiteral("giveawayAttestation"));
        m_attested->setAccessibleName(sentence);
        connect(m_attested, &QCheckBox::toggled, this, [this] { refreshSave(); });
        QLabel* text = plainLabel(sentence, this, QStringLiteral("giveawayAttestationText"));
        text->setBuddy(m_attested);
        row->addWidget(m_attested, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    m_error = errorLine(QStringLiteral("giveawayFieldsError"), this);
    column->addWidget(m_error);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = giveawayButton(QStringLiteral("Cancel"), QStringLiteral("giveawayFieldsCancel"),
                              QStringLiteral("text"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ModalOverlay* dialog = ModalOverlay::of(this))
            dialog->dismiss();
    });
    m_save = giveawayButton(QStringLiteral("Save"), QStringLiteral("giveawayFieldsSave"), {}, this);
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("giveaway fields save")); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    refreshSave();
    fitScroll(*this);
}

void GiveawayFieldsForm::refreshSave() {
    m_save->setEnabled(!m_busy && (!m_attested || m_attested->isChecked()));
    m_save->setText(m_busy ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
}

void GiveawayFieldsForm::setBusy(bool busy) {
    m_busy = busy;
    setAdminDialogBusy(this, busy);
    for (auto& [key, edit] : m_edits)
        edit->setEnabled(!busy);
    if (m_attested)
        m_attested->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    refreshSave();
}

QCoro::Task<void> GiveawayFieldsForm::save() {
    if (m_busy)
        co_return;
    bool complete = true;
    for (const AdminField& field : m_form.fields) {
        if (field.optional)
            continue;
        const bool empty = m_values.value(field.key).isEmpty();
        m_required[field.key]->setVisible(empty);
        complete = complete && !empty;
    }
    if (!complete)
        co_return;
    setBusy(true);
    m_error->hide();
    QPointer<GiveawayFieldsForm> self(this);
    std::optional<QString> failure;
    try {
        co_await m_onSubmit(m_values);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (!failure) {
        setBusy(false);
        finishDialog(this);
        co_return;
    }
    m_error->setText(*failure);
    m_error->show();
    setBusy(false);
}

GiveawayEditorForm::GiveawayEditorForm(GiveawayEditorConfig config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_draft(adminGiveawayDraft(m_config.giveaway, m_config.now)) {
    setObjectName(QStringLiteral("giveawayEditorForm"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    QLabel* title =
        plainLabel(m_config.giveaway ? QStringLiteral("Edit giveaway") : QStringLiteral("Create giveaway"),
                   this, QStringLiteral("giveawayEditorTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);
    QVBoxLayout* column = scrollingColumn(*outer, this);

    const auto line = [&](const QString& key, const QString& label, int limit, const QString& text) {
        column->addWidget(fieldLabel(label, this));
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QStringLiteral("giveawayEditor_") + key);
        edit->setAccessibleName(label);
        edit->setMaxLength(limit);
        column->addWidget(edit);
        return edit;
    };
    m_title = line(QStringLiteral("title"), QStringLiteral("Title"), 120, m_draft.title);
    m_titleRequired = requiredLine(QStringLiteral("giveawayEditorRequired_title"), this);
    column->addWidget(m_titleRequired);
    column->addWidget(fieldLabel(QStringLiteral("Prize description"), this));
    m_prize = new QPlainTextEdit(m_draft.prize, this);
    m_prize->setObjectName(QStringLiteral("giveawayEditor_prize"));
    m_prize->setAccessibleName(QStringLiteral("Prize description"));
    m_prize->setTabChangesFocus(true);
    m_prize->setFixedHeight(m_prize->fontMetrics().lineSpacing() * 3 + 2 * theme::spacing::md);
    column->addWidget(m_prize);
    m_prizeRequired = requiredLine(QStringLiteral("giveawayEditorRequired_prize"), this);
    column->addWidget(m_prizeRequired);
    m_value = line(QStringLiteral("prize_value_usd"), QStringLiteral("Prize value in USD (optional)"), 12,
                   m_draft.prizeValueUsd);
    m_image =
        line(QStringLiteral("image_url"), QStringLiteral("Image URL (optional)"), 2000, m_draft.imageUrl);

    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft.title = text.trimmed();
        if (!m_draft.title.isEmpty())
            m_titleRequired->hide();
    });
    connect(m_prize, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_prize->toPlainText();
        if (text.size() > 2000) {
            // The limit is the field's: typing or pasting past it keeps the first 2000 characters.
            text.truncate(2000);
            m_prize->setPlainText(text);
            m_prize->moveCursor(QTextCursor::End);
        }
        m_draft.prize = text.trimmed();
        if (!m_draft.prize.isEmpty())
            m_prizeRequired->hide();
    });
    connect(m_value, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_draft.prizeValueUsd = text.trimmed(); });
    connect(m_image, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_draft.imageUrl = text.trimmed(); });

    m_choose = giveawayButton(QStringLiteral("Choose prize image"), QStringLiteral("giveawayChooseImage"),
                              QStringLiteral("outlined"), this);
    m_choose->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::Text), 18));
    connect(m_choose, &QPushButton::clicked, this,
            [this] { runDetached(pickImage(), QStringLiteral("giveaway image")); });
    DesktopDropZoneOptions drop;
    drop.hint = QStringLiteral("Drop prize image");
    drop.confirmMessage = QStringLiteral("Upload this image? It will be public when the giveaway is saved.");
    drop.confirmLabel = QStringLiteral("Use image");
    drop.extensions = kAdminGiveawayImageExtensions;
    drop.maxFiles = 1;
    drop.maxBytes = kAdminGiveawayImageMaxBytes;
    drop.onFiles = [self = QPointer<GiveawayEditorForm>(this)](
                       std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
        if (self && !files.empty())
            co_await self->upload(std::move(files.front().bytes));
    };
    m_drop = new DesktopDropZone(m_choose, std::move(drop), this);
    m_drop->setObjectName(QStringLiteral("giveawayImageDrop"));
    column->addWidget(m_drop);

    column->addWidget(mutedNote(QStringLiteral("Dates use this device\u2019s local time."), this,
                                QStringLiteral("giveawayEditorDatesNote")));
    m_starts =
        giveawayButton(QString(), QStringLiteral("giveawayEditorStarts"), QStringLiteral("outlined"), this);
    m_ends =
        giveawayButton(QString(), QStringLiteral("giveawayEditorEnds"), QStringLiteral("outlined"), this);
    connect(m_starts, &QPushButton::clicked, this,
            [this] { runDetached(pick(true), QStringLiteral("giveaway start")); });
    connect(m_ends, &QPushButton::clicked, this,
            [this] { runDetached(pick(false), QStringLiteral("giveaway end")); });
    auto* dates = new QVBoxLayout;
    dates->setSpacing(theme::spacing::sm);
    dates->addWidget(m_starts);
    dates->addWidget(m_ends);
    column->addLayout(dates);
    refreshDates();
    m_error = errorLine(QStringLiteral("giveawayEditorError"), this);
    column->addWidget(m_error);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = giveawayButton(QStringLiteral("Cancel"), QStringLiteral("giveawayEditorCancel"),
                              QStringLiteral("text"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ModalOverlay* dialog = ModalOverlay::of(this))
            dialog->dismiss();
    });
    m_save = giveawayButton(QStringLiteral("Save giveaway"), QStringLiteral("giveawayEditorSave"), {}, this);
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("giveaway save")); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    fitScroll(*this);
}

void GiveawayEditorForm::refreshDates() {
    m_starts->setText(QStringLiteral("Starts: ") + adminGiveawayDate(m_draft.start));
    m_ends->setText(QStringLiteral("Ends: ") + adminGiveawayDate(m_draft.end));
    m_starts->setAccessibleName(m_starts->text());
    m_ends->setAccessibleName(m_ends->text());
}

void GiveawayEditorForm::setBusy(bool busy) {
    m_busy = busy;
    setAdminDialogBusy(this, busy);
    for (QWidget* control : std::initializer_list<QWidget*>{m_title, m_prize, m_value, m_image, m_choose,
                                                            m_starts, m_ends, m_cancel, m_save})
        control->setEnabled(!busy);
    m_drop->setDropEnabled(!busy);
    m_save->setText(busy ? QStringLiteral("Saving\u2026") : QStringLiteral("Save giveaway"));
}

void GiveawayEditorForm::setError(const std::optional<QString>& text) {
    m_error->setText(text.value_or(QString()));
    m_error->setVisible(text.has_value());
}

QCoro::Task<void> GiveawayEditorForm::save() {
    if (m_busy)
        co_return;
    m_titleRequired->setVisible(m_draft.title.isEmpty());
    m_prizeRequired->setVisible(m_draft.prize.isEmpty());
    if (m_draft.title.isEmpty() || m_draft.prize.isEmpty())
        co_return;
    setBusy(true);
    setError(std::nullopt);
    QPointer<GiveawayEditorForm> self(this);
    std::optional<QString> failure;
    try {
        Json body = adminGiveawayBody(m_draft);
        co_await m_config.onSave(std::move(body));
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure) {
        finishDialog(this);
        co_return;
    }
    setError(failure);
}

QCoro::Task<void> GiveawayEditorForm::pick(bool start) {
    QPointer<GiveawayEditorForm> self(this);
    const QDateTime current = start ? m_draft.start : m_draft.end;
    const std::optional<QDate> day =
        co_await showDatePickerDialog(this, QDate(2000, 1, 1), current.date(), QDate(2100, 1, 1));
    if (!self || !day)
        co_return;
    const std::optional<QTime> time = co_await showTimePickerDialog(this, current.time());
    if (!self || !time)
        co_return;
    const QDateTime picked(*day, QTime(time->hour(), time->minute()), Qt::LocalTime);
    (start ? m_draft.start : m_draft.end) = picked;
    refreshDates();
}

QCoro::Task<void> GiveawayEditorForm::pickImage() {
    QPointer<GiveawayEditorForm> self(this);
    try {
        const std::vector<DesktopFile> files =
            co_await pickDesktopFiles(m_config.fileDialogs, kAdminGiveawayImageExtensions);
        if (!self || files.empty())
            co_return;
        if (QFileInfo(files.front().path).size() > kAdminGiveawayImageMaxBytes) {
            setError(kAdminGiveawayImageLimitError);
            co_return;
        }
        QByteArray bytes = co_await readDesktopBytes(files.front(), kAdminGiveawayImageMaxBytes);
        if (!self)
            co_return;
        co_await upload(std::move(bytes));
    } catch (const std::exception& e) {
        if (self)
            setError(failureText(e));
    }
}

QCoro::Task<void> GiveawayEditorForm::upload(QByteArray bytes) {
    if (m_busy)
        co_return;
    setBusy(true);
    setError(std::nullopt);
    QPointer<GiveawayEditorForm> self(this);
    std::optional<QString> failure;
    QString url;
    try {
        url = co_await m_config.onUpload(std::move(bytes));
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (!failure)
        m_image->setText(url); // also stores it in the draft
    setError(failure);
    setBusy(false);
}

} // namespace dadav
