// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/collection_photo_consent.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/item_pages/collection_photo_consent_controller.h"
#include "shared/glass_panel.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Builds a modal permission dialog once and then keeps it in step with its controller. The
// constructor creates all rows, and render() shows, hides, fills and enables them from one
// snapshot of the controller's view. Clicks go to the controller, and its changed signal leads
// back to render(), so the widgets hold no state of their own that matters. render() ends in
// placePanel(), since rows that come or go alter the height the panel needs. Callers either hold
// the dialog from open() or await showCollectionPhotoConsent() until it closes.
QLabel* consentLine(const QString& key, const QString& text, QWidget* parent, bool muted = true) {
    return plainLabel(text, parent, key, muted ? QStringLiteral("muted") : QString());
}

} // namespace

// Returns null when there is no context widget to take a window from, so a caller must test the
// result before using it.
CollectionPhotoConsentDialog* CollectionPhotoConsentDialog::open(QWidget* context,
                                                                 ProviderContainer& container, Knife item) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    auto* dialog = new CollectionPhotoConsentDialog(*window, container, std::move(item));
    // The base class has to be named here: the three-argument static open() of this class hides
    // the inherited one.
    dialog->ModalOverlay::open();
    return dialog;
}

CollectionPhotoConsentDialog::CollectionPhotoConsentDialog(QWidget& window, ProviderContainer& container,
                                                           Knife item)
    : ModalOverlay(window, QStringLiteral("dialogScrim")) {
    // The item is passed on without a move because its brand, model and cover address are still
    // read further down.
    m_controller = new CollectionPhotoConsentController(container, item, this);
    m_card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xxl, .radius = theme::radius::hero},
                            this);
    m_card->setObjectName(QStringLiteral("collectionPhotoConsent"));
    m_card->setAccessibleName(QStringLiteral("Public photo permission"));
    auto* frame = new QWidget(m_card);
    m_card->setChild(frame);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    auto* title = new QLabel(QStringLiteral("Public photo permission"), frame);
    title->setObjectName(QStringLiteral("dialogTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);

    auto* scroll = new QScrollArea(frame);
    // The body follows the viewport's width, so long texts wrap and grow downwards. That is what
    // makes it workable to switch the horizontal scroll bar off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget() below takes ownership of it. placePanel()
    // measures this widget, hence the copy in m_body.
    auto* body = new QWidget;
    m_body = body;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    // The right margin keeps the text off the vertical scroll bar. placePanel() adds the same
    // spacing to the panel width, so the two must change together.
    column->setContentsMargins(0, 0, theme::spacing::sm, 0);
    column->setSpacing(theme::spacing::md);

    // Trimming covers an item with one empty name part: brand "Benchmade" with no model gives
    // "Benchmade" and not "Benchmade ".
    auto* name = new QLabel(QString(item.brand + u' ' + item.model).trimmed(), body);
    name->setObjectName(QStringLiteral("consentItem"));
    name->setWordWrap(true);
    name->setFont(theme::uiFont(17, QFont::DemiBold));
    column->addWidget(name);
    // An absent address and an empty one are treated alike: no image widget is made and the column
    // closes up. A cover that has an address but fails to load is a different case, handled by the
    // error builder.
    if (item.coverImageUrl && !item.coverImageUrl->isEmpty()) {
        auto* cover = new OfflineImage(
            container,
            OfflineImageOptions{.url = *item.coverImageUrl,
                                .width = 160,
                                .height = 110,
                                .fit = BoxFit::Contain,
                                .errorBuilder =
                                    [] {
                                        auto* none =
                                            consentLine(QStringLiteral("consentNoPreview"),
                                                        QStringLiteral("Photo preview unavailable"), nullptr);
                                        none->setFixedHeight(60);
                                        none->setAlignment(Qt::AlignCenter);
                                        return none;
                                    }},
            body);
        cover->setObjectName(QStringLiteral("consentCover"));
        column->addWidget(cover, 0, Qt::AlignLeft);
    }
    column->addWidget(consentLine(
        QStringLiteral("consentExplanation"),
        QStringLiteral(
            "This permission lets DADAV use this piece\u2019s current cover photo in the public product "
            "catalog. It is separate from your public showcase and private collection notes."),
        body, false));
    auto* switchRow = new QHBoxLayout;
    const QString switchText = QStringLiteral("Allow public catalog use");
    switchRow->addWidget(new QLabel(switchText, body), 1);
    m_switch = new ToggleSwitch(switchText, body);
    m_switch->setObjectName(QStringLiteral("photo-consent-switch"));
    // QAbstractButton::clicked reports the new state only for a checkable button; without this the
    // handler below would receive false on every click.
    m_switch->setCheckable(true);
    switchRow->addWidget(m_switch);
    column->addLayout(switchRow);
    m_notEligible = consentLine(QStringLiteral("consentNotEligible"), kConsentNotEligible, body);
    column->addWidget(m_notEligible);
    // A checkbox's own text does not wrap: the declaration is a wrapped label beside a bare box.
    const QString rightsText = QStringLiteral(
        "I took this photo or have the rights to share it. I retain ownership and grant DADAV permission to "
        "display it in the public catalog.");
    // The box and its label share one container so that render() can show or hide the declaration
    // with a single call.
    m_rightsRow = new QWidget(body);
    auto* rightsLayout = new QHBoxLayout(m_rightsRow);
    rightsLayout->setContentsMargins(0, 0, 0, 0);
    m_rights = new QCheckBox(m_rightsRow);
    m_rights->setObjectName(QStringLiteral("photo-consent-license"));
    // The box has no text of its own, so a screen reader needs the full declaration as its
    // accessible name.
    m_rights->setAccessibleName(rightsText);
    rightsLayout->addWidget(m_rights, 0, Qt::AlignTop);
    auto* rightsLabel = consentLine(QStringLiteral("consentLicenseText"), rightsText, m_rightsRow, false);
    rightsLabel->setBuddy(m_rights);
    rightsLayout->addWidget(rightsLabel, 1);
    column->addWidget(m_rightsRow);
    m_pending = consentLine(QStringLiteral("consentPending"), kConsentPending, body);
    m_checking = consentLine(QStringLiteral("consentChecking"), kConsentChecking, body);
    m_outboxFailed = consentLine(QStringLiteral("consentOutboxFailed"), kConsentOutboxFailed, body);
    m_retry = new QPushButton(QStringLiteral("Retry saved-change check"), body);
    m_retry->setObjectName(QStringLiteral("consentRetry"));
    theme::setVariant(*m_retry, QStringLiteral("outlined"));
    m_notOwner = consentLine(QStringLiteral("consentNotOwner"), kConsentNotOwner, body);
    m_offline = consentLine(QStringLiteral("consentOffline"), kConsentOffline, body);
    m_noBaseline = consentLine(QStringLiteral("consentNoBaseline"), kConsentNoBaseline, body);
    // Starts empty, as does the notice below; render() supplies the text together with the
    // visibility. It is not muted because it gets the theme's error colour instead.
    m_error = consentLine(QStringLiteral("consentError"), QString(), body, false);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Error).name()));
    m_notice = consentLine(QStringLiteral("consentNotice"), QString(), body);
    m_loadLatest = new QPushButton(QStringLiteral("Load latest photo"), body);
    m_loadLatest->setObjectName(QStringLiteral("consentLoadLatest"));
    theme::setVariant(*m_loadLatest, QStringLiteral("outlined"));
    // The element type is spelled out because the list mixes labels and buttons, from which no
    // common type can be deduced. Buttons are aligned left to keep their natural width, while
    // labels fill the column so that they wrap at its full width.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pending, m_checking, m_outboxFailed, m_retry, m_notOwner,
                                         m_offline, m_noBaseline, m_error, m_notice, m_loadLatest})
        column->addWidget(w, 0, qobject_cast<QPushButton*>(w) ? Qt::AlignLeft : Qt::Alignment());
    column->addStretch(1);
    scroll->setWidget(body);
    // QScrollArea::setWidget() turns autoFillBackground on for the widget it is given, so it has
    // to be switched off again after that call or the body would paint over the panel.
    body->setAutoFillBackground(false);
    // The stretch gives the scroll area the height left over. When the window is low the body
    // scrolls, while the title and the buttons stay in view.
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), frame);
    m_close->setObjectName(QStringLiteral("consentClose"));
    theme::setVariant(*m_close, QStringLiteral("text"));
    m_save = new QPushButton(QStringLiteral("Save permission"), frame);
    m_save->setObjectName(QStringLiteral("consentSave"));
    actions->addWidget(m_close);
    actions->addWidget(m_save);
    outer->addLayout(actions);
    setPanel(m_card);

    CollectionPhotoConsentController* controller = m_controller;
    // Listens to clicked and not toggled: setChecked() in render() emits toggled but not clicked,
    // so redrawing cannot feed a choice back into the controller.
    connect(m_switch, &QAbstractButton::clicked, this, [this, controller](bool on) {
        controller->setChoice(on);
        render(); // a refused change puts the switch back
    });
    // The tick is drawn again from the controller's view straight away, so the box shows what the
    // controller holds and not merely what was clicked.
    connect(m_rights, &QAbstractButton::clicked, this, [this, controller](bool on) {
        controller->setRightsAccepted(on);
        render();
    });
    connect(m_retry, &QPushButton::clicked, this, [controller] { controller->retryOutboxCheck(); });
    // Reload and save are coroutines, so the click starts them and returns. Neither handler calls
    // render(); progress and results appear through the controller's changed signal.
    connect(m_loadLatest, &QPushButton::clicked, this,
            [controller] { runDetached(controller->loadLatest(), QStringLiteral("photo consent reload")); });
    connect(m_save, &QPushButton::clicked, this,
            [controller] { runDetached(controller->save(), QStringLiteral("photo consent save")); });
    connect(m_close, &QPushButton::clicked, this, [this] {
        // The view is asked again at the moment of the click, so closing depends on the
        // controller's present state and not on how the button was last drawn.
        if (m_controller->view().closeEnabled)
            dismiss();
    });
    connect(controller, &CollectionPhotoConsentController::changed, this, [this] { render(); });
    // setTabOrder() needs both widgets in the same window, so this chain comes after the body has
    // been put into the scroll area. Close comes before Save in the keyboard order.
    setTabOrder(m_switch, m_rights);
    setTabOrder(m_rights, m_loadLatest);
    setTabOrder(m_loadLatest, m_close);
    setTabOrder(m_close, m_save);
    // All the widgets exist by now, which render() requires because it touches them without null
    // checks. This first pass also hides the rows that do not apply, before anything is shown.
    render();
}

// Safe to repeat at any time after construction, since it sets each state outright from the view
// and accumulates nothing. The status rows are independent of one another: an offline member can,
// for instance, see the offline and the pending line together.
void CollectionPhotoConsentDialog::render() {
    const PhotoConsentView v = m_controller->view();
    m_switch->setChecked(v.choice);
    m_switch->setEnabled(v.switchEnabled);
    m_notEligible->setVisible(!v.eligible);
    m_rightsRow->setVisible(v.showRights);
    m_rights->setChecked(v.rightsAccepted);
    m_rights->setEnabled(v.rightsEnabled);
    m_pending->setVisible(v.pending);
    m_checking->setVisible(v.outboxLoading);
    m_outboxFailed->setVisible(v.outboxFailed);
    m_retry->setVisible(v.outboxFailed);
    // The retry button appears with the failure line but cannot be pressed while the controller is
    // busy.
    m_retry->setEnabled(!v.busy);
    m_notOwner->setVisible(!v.owner);
    m_offline->setVisible(!v.online);
    m_noBaseline->setVisible(!v.hasBaseline);
    // An absent error clears the label as well as hiding it, so an old message does not linger in
    // a hidden widget. The notice works the same way.
    m_error->setText(v.error.value_or(QString()));
    m_error->setVisible(v.error.has_value());
    m_notice->setText(v.notice.value_or(QString()));
    m_notice->setVisible(v.notice.has_value());
    m_loadLatest->setVisible(v.showLoadLatest);
    m_loadLatest->setEnabled(v.loadLatestEnabled);
    m_close->setEnabled(v.closeEnabled);
    // The caption follows busy, while the enabled state comes from its own flag: Save can be
    // disabled with its normal caption, as when the rights box is still unticked.
    m_save->setText(v.busy ? QStringLiteral("Saving\u2026") : QStringLiteral("Save permission"));
    m_save->setEnabled(v.saveEnabled);
    placePanel();
}

void CollectionPhotoConsentDialog::placePanel() {
    // The preferred width is the text column plus the panel's margins on both sides and the body's
    // right margin. A narrow window caps it, leaving the large spacing free at either side.
    const int width = std::min(kBodyWidth + 2 * theme::spacing::xxl + theme::spacing::sm,
                               this->width() - 2 * theme::spacing::lg);
    // Tall enough for the whole column when the window allows: title, body and actions.
    const int chrome = 2 * theme::spacing::xxl + 3 * theme::spacing::md + 96;
    // Wrapped labels make the height depend on the width, so the layout is asked for its height at
    // the column width. The plain size hint serves only when the layout has no such dependence.
    const int body =
        m_body->hasHeightForWidth() ? m_body->heightForWidth(kBodyWidth) : m_body->sizeHint().height();
    // If the content is taller than the window allows, the panel stops at the window's height less
    // a margin at top and bottom, and the scroll area takes up the difference.
    const int height = std::min(body + chrome, this->height() - 2 * theme::spacing::lg);
    // Half of the spare space goes to each side: a panel 600 wide in an overlay of 1280 starts at
    // x = 340.
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void CollectionPhotoConsentDialog::mousePressEvent(QMouseEvent* event) {
    // A tap outside does not close this dialog: a choice half made should not vanish.
    event->accept();
}

// Escape is swallowed while closing is disabled, matching the disabled Close button. Otherwise it
// goes to the base class, which closes the dialog, as do all other keys for their default
// handling.
void CollectionPhotoConsentDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !m_controller->view().closeEnabled) {
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

// Completes when the dialog has closed, or at once when none could be opened. The dialog's result
// is dropped, so a caller learns that it closed but not what was chosen. The dialog pointer is not
// used after the await.
QCoro::Task<void> showCollectionPhotoConsent(QWidget* context, ProviderContainer& container, Knife item) {
    auto* dialog = CollectionPhotoConsentDialog::open(context, container, std::move(item));
    if (!dialog)
        co_return;
    (void)co_await dialog->result();
}

} // namespace dadav
