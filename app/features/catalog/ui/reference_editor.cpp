// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/ui/reference_editor.h"

#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/catalog/reference_catalog_controller.h"
#include "features/catalog/reference_catalog_repository.h"
#include "features/catalog/reference_fields.h"
#include "features/catalog/ui/reference_staff_calls.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <nlohmann/json.hpp>

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace dadav {

namespace {

// Shows the staff form for one reference and keeps it in step with ReferenceEditorController,
// which holds the texts, errors and busy state. Typing goes to the controller through setText; its
// signals come back to render, fillTexts and scrollToTop. The constructor builds the widgets once
// from referenceSections, and arrange only moves the field boxes between one and two columns. The
// back button, Escape and the page's back event all end in the controller's close, so none of them
// bypasses the discard question.
constexpr int kFormMaxWidth = 880;
// Compared with the form's width after its side margins are taken off, not with the editor's full
// width.
constexpr int kTwoColumnWidth = 620;

// Text and outlined buttons get an accent icon, others one in the background colour. An empty
// variant, as for the save button, leaves the button's default style in place. The key becomes the
// object name.
QPushButton* iconButton(Icon icon, const QString& text, const QString& key, const QString& variant,
                        QWidget* parent) {
    const QColor tint = variant == u"text" || variant == u"outlined" ? theme::color(theme::Role::Accent)
                                                                     : theme::color(theme::Role::Background);
    auto* button = new QPushButton(makeIcon(icon, tint, 18), text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    if (!variant.isEmpty())
        theme::setVariant(*button, variant);
    return button;
}

// Starts empty and hidden; render decides when it appears. The colour is read from the theme once,
// when the label is made.
QLabel* coloured(QWidget* parent, const QString& key, theme::Role role) {
    auto* label = plainLabel(QString(), parent, key);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(role).name()));
    label->hide();
    return label;
}

} // namespace

ReferenceEditor::ReferenceEditor(ProviderContainer& container, const Json& initial, std::optional<QString> id,
                                 std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("ReferenceEditor"));
    m_controller = new ReferenceEditorController(
        initial, std::move(id), container.read(referenceCatalogRepositoryProvider),
        referenceStaffCalls(container, this), std::move(onClose), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kFormMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    m_scroll = scroll.scroll;
    m_scroll->setObjectName(QStringLiteral("referenceEditorScroll"));
    outer->addWidget(m_scroll);
    QVBoxLayout* column = scroll.column;
    // The form is the widget inside the scroll area. The fields are its children, and arrange
    // measures its width to choose the columns.
    m_form = column->parentWidget();

    auto* backRow = new QHBoxLayout;
    m_back = iconButton(Icon::ArrowBack, QStringLiteral("Back to catalog"), QStringLiteral("referenceBack"),
                        QStringLiteral("text"), m_form);
    connect(m_back, &QPushButton::clicked, m_controller, &ReferenceEditorController::close);
    backRow->addWidget(m_back);
    backRow->addStretch(1);
    column->addLayout(backRow);

    m_title = plainLabel(QString(), m_form, QStringLiteral("referenceEditorTitle"));
    theme::setVariant(*m_title, QStringLiteral("headline"));
    column->addWidget(m_title);
    column->addWidget(
        mutedNote(QStringLiteral("Factory specs for DADAV lookup. Saving here does not add a knife "
                                 "to your collection. Leave unknown specs blank."),
                  m_form, QStringLiteral("referenceEditorIntro")));
    m_error = coloured(m_form, QStringLiteral("referenceError"), theme::Role::Error);
    column->addWidget(m_error);
    m_openExisting = new QPushButton(QStringLiteral("Open existing reference"), m_form);
    m_openExisting->setObjectName(QStringLiteral("referenceOpenExisting"));
    m_openExisting->setAccessibleName(m_openExisting->text());
    theme::setVariant(*m_openExisting, QStringLiteral("outlined"));
    // The id is read at the click, not when the button is made, because it is known only after a
    // save was refused as a duplicate. Without one the click does nothing.
    connect(m_openExisting, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> existing = m_controller->state().existingId)
            m_controller->load(*existing);
    });
    m_reload = new QPushButton(QStringLiteral("Reload saved reference"), m_form);
    m_reload->setObjectName(QStringLiteral("referenceReload"));
    m_reload->setAccessibleName(m_reload->text());
    theme::setVariant(*m_reload, QStringLiteral("outlined"));
    // Loads the reference being edited again under its own id. A reference without an id has
    // nothing to reload, so the click is ignored.
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> id = m_controller->state().id)
            m_controller->load(*id);
    });
    auto* offers = new QHBoxLayout;
    offers->addWidget(m_openExisting);
    offers->addWidget(m_reload);
    offers->addStretch(1);
    column->addLayout(offers);
    m_status = coloured(m_form, QStringLiteral("referenceStatus"), theme::Role::Accent);
    column->addWidget(m_status);
    m_busy = busyBar(m_form, QStringLiteral("referenceBusy"), QStringLiteral("Working"));
    m_busy->setFixedHeight(4);
    column->addWidget(m_busy);

    for (const ReferenceSection& section : referenceSections()) {
        column->addSpacing(theme::spacing::sm);
        column->addWidget(new SectionLabel(section.caption, m_form));
        SectionGrid grid;
        grid.grid = new QGridLayout;
        grid.grid->setHorizontalSpacing(16);
        grid.grid->setVerticalSpacing(theme::spacing::md);
        for (const ReferenceField& f : section.fields) {
            auto row = std::make_unique<FieldRow>();
            row->key = f.key;
            row->box = new QWidget(m_form);
            auto* box = new QVBoxLayout(row->box);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(theme::spacing::xs);
            auto* label = mutedNote(f.label, row->box);
            box->addWidget(label);
            row->edit = new QLineEdit(row->box);
            row->edit->setObjectName(QStringLiteral("reference:") + f.key);
            row->edit->setAccessibleName(f.label);
            label->setBuddy(row->edit);
            // These hints only guide input methods such as an on-screen keyboard. Other text can
            // still be typed, so checking the value stays with the controller.
            if (referenceNumericFields().contains(f.key))
                row->edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            else if (f.key.endsWith(u"_url"))
                row->edit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
            box->addWidget(row->edit);
            if (f.key == u"opener")
                box->addWidget(mutedNote(QStringLiteral("Separate multiple methods with commas"), row->box));
            row->error =
                coloured(row->box, QStringLiteral("referenceFieldError:") + f.key, theme::Role::Error);
            box->addWidget(row->error);
            // textEdited fires for the user's edits only. With textChanged, the setText calls in
            // fillTexts would come back to the controller as if someone had typed. The key is
            // copied into the lambda because the click of a key comes long after this loop.
            connect(row->edit, &QLineEdit::textEdited, this,
                    [this, key = f.key](const QString& text) { m_controller->setText(key, text); });
            connect(row->edit, &QLineEdit::returnPressed, m_controller, &ReferenceEditorController::save);
            // m_fields owns the row and the grid keeps a plain pointer to it. The pointer stays
            // valid while m_fields grows, because each row is its own heap object.
            grid.fields.push_back(row.get());
            m_fields.push_back(std::move(row));
        }
        column->addLayout(grid.grid);
        // The grid is stored only after its field list is complete, since push_back takes a copy.
        // The boxes are not placed in the layout yet; arrange does that.
        m_sections.push_back(grid);
        // render uses m_enrich without a check, so exactly this caption has to occur among the
        // sections.
        if (section.caption == u"Identity") {
            m_enrich = iconButton(Icon::AutoAwesome, QStringLiteral("Enrich details \u00b7 1 credit"),
                                  QStringLiteral("referenceEnrich"), QStringLiteral("outlined"), m_form);
            connect(m_enrich, &QPushButton::clicked, m_controller, &ReferenceEditorController::enrich);
            auto* enrichRow = new QHBoxLayout;
            enrichRow->addWidget(m_enrich);
            enrichRow->addStretch(1);
            column->addLayout(enrichRow);
        }
    }
    column->addSpacing(theme::spacing::sm);
    column->addWidget(mutedNote(QStringLiteral("Saving publishes the reference photo for DADAV lookup and "
                                               "identification. Use a photo you can share."),
                                m_form, QStringLiteral("referencePhotoNote")));
    m_save = iconButton(Icon::Check, QStringLiteral("Save to reference catalog"),
                        QStringLiteral("referenceSave"), QString(), m_form);
    connect(m_save, &QPushButton::clicked, m_controller, &ReferenceEditorController::save);
    column->addWidget(m_save);
    // Made without an address and hidden. render gives it one as soon as the controller has a
    // photo address.
    m_photo =
        new OfflineImage(container, OfflineImageOptions{.height = 200.0, .fit = BoxFit::Contain}, m_form);
    m_photo->setObjectName(QStringLiteral("referencePhoto"));
    m_photo->hide();
    column->addWidget(m_photo);
    column->addStretch(1);

    connect(m_controller, &ReferenceEditorController::changed, this, &ReferenceEditor::render);
    connect(m_controller, &ReferenceEditorController::textsReplaced, this, &ReferenceEditor::fillTexts);
    connect(m_controller, &ReferenceEditorController::showStatus, this, &ReferenceEditor::scrollToTop);
    // The controller was built before the signals were connected, so its first texts and state are
    // fetched by hand. All widgets must exist by now, because these methods use them unchecked.
    fillTexts();
    arrange();
    render();
}

ReferenceEditor::~ReferenceEditor() = default;

// Copies the controller's texts into the fields after it replaced them itself, as when a row is
// loaded or suggestions are applied.
void ReferenceEditor::fillTexts() {
    for (const auto& row : m_fields) {
        const QString text = m_controller->text(row->key);
        // Setting even the same text would move the cursor to the end and drop the undo history,
        // so fields that already match are left alone.
        if (row->edit->text() != text)
            row->edit->setText(text);
    }
    render();
}

// Brings everything except the field texts in line with the controller's state. It writes nothing
// back, so it can run as often as the state changes.
void ReferenceEditor::render() {
    const ReferenceEditorState& s = m_controller->state();
    m_title->setText(s.title());
    m_error->setText(s.error.value_or(QString()));
    m_error->setVisible(s.error.has_value());
    m_openExisting->setVisible(s.offersExisting());
    m_reload->setVisible(s.offersReload());
    // While a request runs, the buttons are disabled so that a second action cannot be started
    // from the form.
    m_openExisting->setEnabled(!s.busy);
    m_reload->setEnabled(!s.busy);
    m_status->setText(s.status.value_or(QString()));
    m_status->setVisible(s.status.has_value());
    m_busy->setVisible(s.busy);
    m_back->setEnabled(!s.busy);
    m_enrich->setEnabled(!s.busy);
    m_save->setEnabled(!s.busy);
    m_save->setText(s.busy ? QStringLiteral("Working\u2026") : QStringLiteral("Save to reference catalog"));
    for (const auto& row : m_fields) {
        // Disabling the fields also stops Return from saving again, and keeps the texts from
        // changing under a running request.
        row->edit->setEnabled(!s.busy);
        // A key without an error gives an empty string, which clears the old message and the error
        // mark in the same pass.
        const QString message = s.fieldErrors.value(row->key);
        row->error->setText(message);
        row->error->setVisible(!message.isEmpty());
        theme::setFieldError(*row->edit, !message.isEmpty());
    }
    const std::optional<QString> photo = m_controller->photoUrl();
    // render runs often, so the image is given an address only when it differs from the one it
    // already has.
    if (photo && m_photo->url() != *photo)
        m_photo->setUrl(*photo);
    m_photo->setVisible(photo.has_value());
}

// Places each section's boxes in reading order. With two columns the field at index 3 goes to row
// 3 / 2 = 1, column 3 % 2 = 1; with one column it goes to row 3, column 0. An available width of
// 620 gives two columns, 619 gives one.
void ReferenceEditor::arrange() {
    const int available = m_form->width() - 2 * theme::spacing::xxl;
    const int columns = available >= kTwoColumnWidth ? 2 : 1;
    // Most resizes keep the number of columns, so the layouts are rebuilt only when it changes.
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (SectionGrid& section : m_sections) {
        // All boxes leave the grid before the first one is placed again, so old and new cells
        // never mix. removeWidget does not delete the box or change its parent.
        for (FieldRow* row : section.fields)
            section.grid->removeWidget(row->box);
        for (std::size_t i = 0; i < section.fields.size(); ++i)
            section.grid->addWidget(section.fields[i]->box, static_cast<int>(i) / columns,
                                    static_cast<int>(i) % columns, Qt::AlignTop);
        // Both columns are set even when one is in use. A stretch left on the second from before
        // would keep claiming width for an empty column.
        for (int c = 0; c < 2; ++c)
            section.grid->setColumnStretch(c, c < columns ? 1 : 0);
    }
}

// The error and status lines stand at the top while the save button is at the bottom, so the form
// slides up to bring the message into view.
void ReferenceEditor::scrollToTop() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // A hidden form, or one already at the top, has nothing to animate.
    if (!isVisible() || bar->value() == 0) {
        bar->setValue(0);
        return;
    }
    auto* slide = new QVariantAnimation(this);
    slide->setStartValue(bar->value());
    slide->setEndValue(0);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // The bar is the connection's context, so the lambda is not called once the bar is gone. The
    // animation deletes itself when it ends.
    connect(slide, &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReferenceEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ReferenceEditor::keyPressEvent(QKeyEvent* event) {
    // Escape arrives here from a field that did not use it. It is accepted so that it does not
    // travel on to the page around the editor.
    if (event->key() == Qt::Key_Escape) {
        m_controller->close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReferenceEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Widths from before the first show need not be final, so the columns are chosen again here.
    arrange();
    // The page's back control asks its ancestors to go back; while the editor is shown that runs
    // the editor's own close, with its discard question, instead of leaving the page.
    if (m_watched.empty())
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            // The ancestors are collected at the first show, and later shows skip this because
            // m_watched is filled. The editor must therefore already sit in its final place when
            // it is first shown.
            up->installEventFilter(this);
            m_watched.emplace_back(up);
        }
}

bool ReferenceEditor::eventFilter(QObject* watched, QEvent* event) {
    // The visibility check lets the back event through while the editor exists but is not shown.
    // Returning true keeps the event from the ancestor it was sent to, and accepting it marks it
    // as handled for the sender.
    if (event->type() == PageBackEvent::eventType() && isVisible()) {
        event->accept();
        m_controller->close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dadav
