// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/pending_vault_review_sheet.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_write_routing.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

constexpr int kChevronSize = 20;

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* child = item->layout())
            clearLayout(child);
        delete item;
    }
}

QLabel* textLabel(const QString& text, const QString& key, QWidget* parent, const QString& variant = {}) {
    return plainLabel(text, parent, key, variant);
}

QLabel* centredLabel(const QString& text, const QString& key, QWidget* parent) {
    QLabel* label = textLabel(text, key, parent, QStringLiteral("muted"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString errorStyle() {
    return QStringLiteral("color: %1;").arg(theme::color(theme::Role::Error).name());
}

// The busy indicator the app's pages show while a read runs: an indeterminate bar, centred.
QWidget* spinner(const QString& key, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(key);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, theme::spacing::xxl, 0, theme::spacing::xxl);
    auto* bar = new QProgressBar(box);
    bar->setAccessibleName(QStringLiteral("Loading"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    return box;
}

QScrollArea* scrollOver(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// One queued write in the sheet: title, kind and time, the last flush's word on it, a chevron.
QPushButton* editRow(const PendingEditRow& row, int index, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("pendingEditRow%1").arg(index));
    button->setAccessibleName(row.title);
    button->setAccessibleDescription(row.status ? row.subtitle + QLatin1Char('\n') + *row.status
                                                : row.subtitle);
    button->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*button, QStringLiteral("outlined"));
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::md, theme::spacing::md);
    line->setSpacing(theme::spacing::md);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xxs);
    QLabel* title = textLabel(row.title, QStringLiteral("pendingEditRowTitle"), button);
    title->setFont(theme::uiFont(15, QFont::DemiBold));
    texts->addWidget(title);
    texts->addWidget(
        textLabel(row.subtitle, QStringLiteral("pendingEditRowSubtitle"), button, QStringLiteral("muted")));
    if (row.status) {
        QLabel* status = textLabel(*row.status, QStringLiteral("pendingEditRowStatus"), button);
        status->setStyleSheet(
            QStringLiteral("color: %1;").arg(theme::color(theme::Role::SecondAccent).name()));
        texts->addWidget(status);
    }
    line->addLayout(texts, 1);
    auto* chevron = new QLabel(button);
    chevron->setPixmap(iconPixmap(Icon::ChevronRight, theme::color(theme::Role::MutedText), kChevronSize,
                                  parent ? parent->devicePixelRatioF() : 1.0));
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    for (QLabel* label : button->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setMinimumHeight(line->sizeHint().height());
    return button;
}

} // namespace

// --- the sheet ------------------------------------------------------------------------------------

PendingEditsSheet::PendingEditsSheet(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("pendingEditsSheet"));
    setAccessibleName(QStringLiteral("Saved changes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                               theme::spacing::xxl);
    column->setSpacing(theme::spacing::md);

    auto* header = new QHBoxLayout;
    header->setSpacing(theme::spacing::md);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(theme::spacing::xxs);
    QLabel* title = textLabel(QStringLiteral("Saved changes"), QStringLiteral("pendingEditsTitle"), this);
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(textLabel(QStringLiteral("Review a piece against its current server version."),
                                QStringLiteral("pendingEditsSubtitle"), this, QStringLiteral("muted")));
    header->addLayout(titles, 1);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("pendingEditsClose"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 20));
    theme::setVariant(*close, QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalOverlay* sheet = ModalOverlay::of(this))
            sheet->dismiss();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* list = new QWidget;
    m_body = new QVBoxLayout(list);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(theme::spacing::sm);
    column->addWidget(scrollOver(list, this), 1);

    const auto rerender = [this](const auto&, const auto&) { render(); };
    m_container.listen(this, vaultOutboxProvider, rerender);
    m_container.listen(this, vaultOutboxSyncResultProvider, rerender);
    render();
}

void PendingEditsSheet::render() {
    clearLayout(m_body);
    QWidget* list = m_body->parentWidget();
    const AsyncValue<std::vector<VaultMutation>> queued = m_container.read(vaultOutboxProvider);
    if (queued.isError()) {
        QLabel* failure =
            centredLabel(vaultSyncFailureMessage(queued.error()), QStringLiteral("pendingEditsError"), list);
        failure->setStyleSheet(errorStyle());
        m_body->addStretch(1);
        m_body->addWidget(failure);
        m_body->addStretch(1);
        return;
    }
    if (queued.isLoading() && !queued.hasValue()) {
        m_body->addStretch(1);
        m_body->addWidget(spinner(QStringLiteral("pendingEditsLoading"), list));
        m_body->addStretch(1);
        return;
    }
    const std::vector<VaultMutation>& writes = *queued.valueOrNull();
    if (writes.empty()) {
        m_body->addStretch(1);
        m_body->addWidget(centredLabel(QStringLiteral("No saved changes are waiting to sync."),
                                       QStringLiteral("pendingEditsEmpty"), list));
        m_body->addStretch(1);
        return;
    }
    const auto loaded = [this](const QString& id) -> std::optional<Knife> {
        if (!m_container.exists(knifeProvider(id)))
            return std::nullopt;
        const AsyncValue<Knife> item = m_container.read(knifeProvider(id));
        return item.hasValue() ? std::optional<Knife>(*item.valueOrNull()) : std::nullopt;
    };
    const std::vector<PendingEditRow> rows =
        pendingEditRows(writes, loaded, m_container.read(vaultOutboxSyncResultProvider));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QPushButton* row = editRow(rows[i], static_cast<int>(i), list);
        connect(row, &QPushButton::clicked, this, [this, id = rows[i].itemId] { openReview(id); });
        m_body->addWidget(row);
    }
    m_body->addStretch(1);
}

void PendingEditsSheet::openReview(const QString& itemId) {
    (void)PendingEditDialog::open(this, m_container, itemId);
}

QCoro::Task<void> showPendingVaultReview(QWidget* context, ProviderContainer& container) {
    if (!context)
        co_return;
    auto* sheet = new PendingEditsSheet(container);
    // Four fifths of the height the window gives the sheet, whatever its list holds.
    sheet->setFixedHeight(std::max(240, context->window()->height() * 8 / 10));
    (void)co_await showModalBottomSheet(context, sheet);
}

// --- the review dialog ----------------------------------------------------------------------------

PendingEditDialog::PendingEditDialog(QWidget& window, ProviderContainer& container, const QString& itemId)
    : ModalOverlay(window, QStringLiteral("pendingEditScrim")) {
    m_controller = new PendingEditReviewController(container, itemId, this);
    m_card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xxl, .radius = theme::radius::hero},
                            this);
    m_card->setObjectName(QStringLiteral("pendingEditDialog"));
    m_card->setAccessibleName(QStringLiteral("Review saved edit"));
    auto* body = new QWidget(m_card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    QLabel* title = textLabel(QStringLiteral("Review saved edit"), QStringLiteral("pendingEditTitle"), body,
                              QStringLiteral("title"));
    column->addWidget(title);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pendingEditContent"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, theme::spacing::sm, 0);
    m_content->setSpacing(theme::spacing::sm);
    auto* scroll = scrollOver(content, body);
    scroll->setObjectName(QStringLiteral("pendingEditScroll"));
    column->addWidget(scroll, 1);

    // Two lines, so that five labels fit the width: leaving first, then the three decisions.
    auto* leave = new QHBoxLayout;
    leave->setSpacing(theme::spacing::sm);
    auto* decide = new QHBoxLayout;
    decide->setSpacing(theme::spacing::sm);
    decide->addStretch(1);
    const auto button = [body](QHBoxLayout* line, const QString& label, const QString& key,
                               const QString& variant) {
        auto* b = new QPushButton(label, body);
        b->setObjectName(key);
        b->setAccessibleName(label);
        b->setAutoDefault(false);
        theme::setVariant(*b, variant);
        line->addWidget(b);
        return b;
    };
    m_close = button(leave, QStringLiteral("Keep saved / close"), QStringLiteral("pendingEditKeep"),
                     QStringLiteral("text"));
    m_again = button(leave, QStringLiteral("Review again"), QStringLiteral("pendingEditReviewAgain"),
                     QStringLiteral("text"));
    leave->addStretch(1);
    m_discard = button(decide, QStringLiteral("Discard saved change"), QStringLiteral("pendingEditDiscard"),
                       QStringLiteral("destructive"));
    m_useServer = button(decide, QStringLiteral("Use server version"), QStringLiteral("pendingEditUseServer"),
                         QStringLiteral("outlined"));
    m_apply = button(decide, QStringLiteral("Apply saved changes"), QStringLiteral("pendingEditApply"),
                     QStringLiteral("filled"));
    column->addLayout(leave);
    column->addLayout(decide);
    m_card->setChild(body);
    setPanel(m_card);

    connect(m_close, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(m_again, &QPushButton::clicked, m_controller, &PendingEditReviewController::reviewAgain);
    connect(m_discard, &QPushButton::clicked, this, [this] {
        runDetached(act(PendingReviewAction::Discard), QStringLiteral("pending review discard"));
    });
    connect(m_useServer, &QPushButton::clicked, this, [this] {
        runDetached(act(PendingReviewAction::KeepServer), QStringLiteral("pending review keep server"));
    });
    connect(m_apply, &QPushButton::clicked, this,
            [this] { runDetached(act(PendingReviewAction::Apply), QStringLiteral("pending review apply")); });
    connect(m_controller, &PendingEditReviewController::changed, this, &PendingEditDialog::render);
    render();
}

PendingEditDialog* PendingEditDialog::open(QWidget* context, ProviderContainer& container,
                                           const QString& itemId) {
    if (!context)
        return nullptr;
    auto* dialog = new PendingEditDialog(*context->window(), container, itemId);
    dialog->ModalOverlay::open();
    return dialog;
}

void PendingEditDialog::render() {
    const PendingEditDialogView view = m_controller->view();
    clearLayout(m_content);
    QWidget* host = m_content->parentWidget();
    using Content = PendingEditDialogView::Content;
    switch (view.content) {
    case Content::AccountChanged:
    case Content::Failed:
        m_content->addWidget(textLabel(view.message, QStringLiteral("pendingEditMessage"), host));
        break;
    case Content::Loading:
        m_content->addWidget(spinner(QStringLiteral("pendingEditLoading"), host));
        break;
    case Content::Review: {
        QLabel* heading = textLabel(view.heading, QStringLiteral("pendingEditHeading"), host);
        heading->setFont(theme::uiFont(16, QFont::DemiBold));
        m_content->addWidget(heading);
        m_content->addWidget(
            textLabel(view.intro, QStringLiteral("pendingEditIntro"), host, QStringLiteral("muted")));
        for (const PendingEditDialogView::Field& field : view.fields) {
            QLabel* label = textLabel(field.label, QStringLiteral("pendingEditFieldLabel"), host);
            label->setFont(theme::uiFont(14, QFont::Bold));
            m_content->addWidget(label);
            for (const auto& [prefix, value, key] :
                 {std::tuple{QStringLiteral("Server: "), field.server,
                             QStringLiteral("pendingEditServerValue")},
                  std::tuple{QStringLiteral("Saved on this device: "), field.saved,
                             QStringLiteral("pendingEditSavedValue")}}) {
                QLabel* line = textLabel(prefix + value, key, host);
                line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                m_content->addWidget(line);
            }
            auto* divider = new QFrame(host);
            divider->setFrameShape(QFrame::HLine);
            theme::setVariant(*divider, QStringLiteral("divider"));
            m_content->addWidget(divider);
        }
        break;
    }
    }
    if (view.error) {
        QLabel* error = textLabel(*view.error, QStringLiteral("pendingEditError"), host);
        error->setStyleSheet(errorStyle());
        m_content->addWidget(error);
    }
    m_content->addStretch(1);

    const bool reviewShown = view.content == Content::Review;
    m_close->setEnabled(!view.busy);
    m_again->setEnabled(view.canReviewAgain);
    m_discard->setVisible(reviewShown && view.showDiscard);
    m_discard->setEnabled(!view.busy);
    m_useServer->setVisible(reviewShown && view.showResolve);
    m_useServer->setEnabled(!view.busy);
    m_apply->setVisible(reviewShown && view.showResolve);
    m_apply->setEnabled(!view.busy);
    m_apply->setText(view.busy ? QStringLiteral("Resolving…") : QStringLiteral("Apply saved changes"));
    if (isVisible())
        placePanel();
}

QCoro::Task<void> PendingEditDialog::act(PendingReviewAction action) {
    QPointer<PendingEditDialog> self(this);
    const PendingReviewConfirmation confirmation = pendingReviewConfirmation(action);
    DialogContent content{.title = confirmation.title, .message = confirmation.text};
    content.buttons.push_back(
        {QStringLiteral("Keep reviewing"), QStringLiteral("dialogCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back({confirmation.confirm, QStringLiteral("dialogConfirm"), true,
                               action == PendingReviewAction::Apply ? DialogButton::Kind::Filled
                                                                    : DialogButton::Kind::Destructive});
    content.defaultButton = 0;
    const ModalResult answer = co_await showDadavDialog(this, std::move(content));
    if (!self || self->isFinished() || !answer || !answer->toBool())
        co_return;
    const bool done = co_await self->m_controller->resolve(action);
    if (self && done && !self->isFinished())
        self->finish(true);
}

void PendingEditDialog::placePanel() {
    const int width =
        std::min(kContentWidth + 2 * theme::spacing::xxl, this->width() - 2 * theme::spacing::lg);
    const int wanted =
        m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : m_card->sizeHint().height();
    const int height = std::min(std::max(wanted, 480), this->height() - 2 * theme::spacing::lg);
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void PendingEditDialog::keyPressEvent(QKeyEvent* event) {
    // While an action runs the dialog stays: its result must be seen.
    if (m_controller->busy() && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

void PendingEditDialog::mousePressEvent(QMouseEvent* event) {
    if (m_controller->busy()) {
        event->accept();
        return;
    }
    ModalOverlay::mousePressEvent(event);
}

} // namespace dadav
