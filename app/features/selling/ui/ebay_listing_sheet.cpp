// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/ebay_listing_sheet.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/ebay_listing_controller.h"
#include "features/selling/selling_providers.h"
#include "features/selling/ui/ebay_sign_in_sheet.h"
#include "features/selling/ui/ebay_ui_parts.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_browser.h"
#include "shared/dadav_dialog.h"
#include "shared/money_input_formatter.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

using Term = EbayListingController::Term;

// Compared with QString::size(), so it counts UTF-16 units: a character outside the basic plane,
// such as most emoji, uses two of the 2000. The counter's first text in buildBody spells the
// number out and has to follow a change here.
constexpr int kNotesLimit = 2000;

// The parent owns the label. The "caption" variant leaves the look to the theme, so the body's
// small headings change together.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("caption"));
    return label;
}

} // namespace

// The wished height is set before the sheet is handed to the modal overlay, so that sizeHint()
// already answers with it. In a window 800 pixels high the wish is 752 less twice the xxl spacing.
// Without a context it stays 0 and the layout's own hint applies.
QCoro::Task<void> EbayListingSheet::show(QWidget* context, ProviderContainer& container, Knife item) {
    container.read(hapticsProvider)->selectionClick();
    auto* sheet = new EbayListingSheet(container, std::move(item));
    // A wish, not a fixed height: the bottom sheet keeps it within its own limit and the body scrolls.
    if (context)
        sheet->m_wantedHeight = int(context->window()->height() * 0.94) - 2 * theme::spacing::xxl;
    co_await showModalBottomSheet(context, sheet);
}

// The order of the steps matters. The controller comes first because buildBody reads the item from
// it, and the widgets must exist before a signal or the provider listener can call a render
// method, since those use the members without null checks. From then on the connection provider
// picks the page through renderConnection, and the controller's changed signal refreshes the body
// through renderBody. The container is held by reference and must outlive the sheet.
EbayListingSheet::EbayListingSheet(ProviderContainer& container, Knife item, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new EbayListingController(container, std::move(item), this)) {
    setObjectName(QStringLiteral("ebayListingSheet"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(theme::spacing::md);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionLabel(ebay_listing_text::kSectionLabel, this), 1);
    auto* close = ebayButton(QStringLiteral("ebayListingClose"), QStringLiteral("Close"), "text", this);
    close->setToolTip(QStringLiteral("Close"));
    // Outside an overlay ModalOverlay::of gives null and the click does nothing. The empty result
    // means the sheet hands nothing back to whoever opened it.
    connect(close, &QPushButton::clicked, this, [this] {
        if (auto* sheet = ModalOverlay::of(this))
            sheet->finish({});
    });
    header->addWidget(close);
    column->addLayout(header);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);
    // renderConnection selects the first four pages by number, so the order in which they are
    // added is fixed: 0 loading, 1 failure, 2 switched off, 3 not connected. A page inserted among
    // them would shift those numbers. The body comes last and is selected by its pointer.
    m_pages->addWidget(ebayLine(QStringLiteral("ebayListingLoading"), QStringLiteral("Loading\u2026"),
                                EbayTone::Muted, m_pages));
    auto* failed = new QWidget(m_pages);
    auto* failedColumn = new QVBoxLayout(failed);
    m_failure = ebayLine(QStringLiteral("ebayListingFailure"), QString(), EbayTone::Error, failed);
    m_failure->setAlignment(Qt::AlignCenter);
    failedColumn->addStretch();
    failedColumn->addWidget(m_failure);
    auto* retry = ebayButton(QStringLiteral("ebayListingRetry"), QStringLiteral("Retry"), "outlined", failed);
    // Retry draws nothing itself. It invalidates the provider, and the listener set up further
    // down in this constructor shows whatever state follows.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(ebayConnectionProvider); });
    failedColumn->addWidget(retry, 0, Qt::AlignCenter);
    failedColumn->addStretch();
    m_pages->addWidget(failed);
    auto* off = ebayLine(QStringLiteral("ebayListingSwitchedOff"), ebay_listing_text::kNotSwitchedOn,
                         EbayTone::Muted, m_pages);
    off->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(off);
    auto* unconnected = new QWidget(m_pages);
    auto* unconnectedColumn = new QVBoxLayout(unconnected);
    unconnectedColumn->addStretch();
    auto* connectText = ebayLine(QStringLiteral("ebayListingConnectText"), ebay_listing_text::kConnectFirst,
                                 EbayTone::Plain, unconnected);
    connectText->setAlignment(Qt::AlignCenter);
    unconnectedColumn->addWidget(connectText);
    auto* connectButton =
        ebayButton(QStringLiteral("ebayListingConnect"), ebay_listing_text::kConnect, nullptr, unconnected);
    // A click handler cannot await, so the coroutine is run detached with a label naming the
    // action. The sheet's other buttons start their coroutines in the same way.
    connect(connectButton, &QPushButton::clicked, this,
            [this] { runDetached(connectAccount(), QStringLiteral("Connect eBay")); });
    unconnectedColumn->addWidget(connectButton, 0, Qt::AlignCenter);
    unconnectedColumn->addStretch();
    m_pages->addWidget(unconnected);
    // Adds the last page and creates the fields that both render methods write to, so it has to
    // stay above the connections and the listener.
    buildBody();

    connect(m_controller, &EbayListingController::changed, this, &EbayListingSheet::renderBody);
    // Setting the text fires textChanged, which passes the suggestion back through setPriceText.
    // The field and the controller therefore agree without a second call.
    connect(m_controller, &EbayListingController::priceSuggested, this,
            [this](const QString& text) { m_price->setText(text); });
    // The callback ignores its arguments and lets renderConnection read the provider again, so a
    // read that throws takes the same path as a state that carries an error.
    container.listen(this, ebayConnectionProvider, [this](const auto&, const auto&) { renderConnection(); },
                     {.fireImmediately = true});
    renderConnection();
    // Started after the controller's signals are connected, so that a label, a price suggestion or
    // a failure it reports finds the sheet listening.
    runDetached(m_controller->loadCurrency(), QStringLiteral("Load eBay display currency"));
}

EbayListingSheet::~EbayListingSheet() {
    // The controller is a child of the sheet, so it is still alive here: QObject deletes children
    // only after this body has run. Closing it first tells it that the sheet is going away.
    m_controller->close();
}

// Only the height is replaced; the width still comes from the layout. A wish of 0 means none was
// set.
QSize EbayListingSheet::sizeHint() const {
    QSize wanted = QWidget::sizeHint();
    if (m_wantedHeight > 0)
        wanted.setHeight(m_wantedHeight);
    return wanted;
}

// Builds the whole form once, including rows that may stay hidden. What depends on the
// controller's changing state is left blank or at a default here and filled in by renderBody; the
// text fields push each edit straight to the controller.
void EbayListingSheet::buildBody() {
    // The body scrolls under the header: with a draft's outcome it is taller than the sheet.
    const DocumentScroll scroll =
        documentScroll(QStringLiteral("ebayListingBody"), theme::spacing::sm, m_pages);
    m_bodyScroll = scroll.scroll;
    m_bodyScroll->setObjectName(QStringLiteral("ebayListingScroll"));
    m_body = scroll.page;
    QVBoxLayout* column = scroll.column;
    column->setContentsMargins(0, 0, theme::spacing::sm, 0);
    column->addWidget(
        ebayLine(QStringLiteral("ebayDraftFirst"), ebay_listing_text::kDraftFirst, EbayTone::Muted, m_body));

    // The preview is read once and not refreshed, since it describes the item the sheet was opened
    // with. The running number gives the values the object names ebayPreview0 to ebayPreview3, so
    // reordering the rows also moves those names.
    auto* preview = new QFormLayout;
    const Knife& item = m_controller->item();
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Title"), item.title()},
        {QStringLiteral("Category"), m_controller->categoryText()},
        {QStringLiteral("Condition"), m_controller->condition()},
        {QStringLiteral("Ship weight"), m_controller->shipWeightText()},
    };
    int n = 0;
    for (const auto& [label, value] : rows) {
        auto* name = caption(label.toUpper(), m_body);
        auto* shown = ebayLine(QStringLiteral("ebayPreview%1").arg(n++), value, EbayTone::Plain, m_body);
        preview->addRow(name, shown);
    }
    column->addLayout(preview);
    column->addSpacing(theme::spacing::sm);

    m_priceLabel = caption(QString(), m_body);
    column->addWidget(m_priceLabel);
    m_price = new QLineEdit(m_body);
    m_price->setObjectName(QStringLiteral("ebayPrice"));
    // The validator restrains typing only. QLineEdit::setText goes past it, so a suggested price
    // must already be in a form the controller can take.
    m_price->setValidator(new MoneyInputFormatter(m_price));
    connect(m_price, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_controller->setPriceText(text); });
    column->addWidget(m_price);
    m_priceHelp = ebayLine(QStringLiteral("ebayPriceHelp"), QString(), EbayTone::Muted, m_body);
    // Caps the help text at three lines and a small margin, 52 pixels at a line spacing of 16, so
    // that a long text cannot push the fields below it far down.
    m_priceHelp->setMaximumHeight(m_priceHelp->fontMetrics().lineSpacing() * 3 + 4);
    column->addWidget(m_priceHelp);
    m_retryCurrency = ebayButton(QStringLiteral("ebayRetryCurrency"), ebay_listing_text::kRetryCurrency,
                                 "outlined", m_body);
    connect(m_retryCurrency, &QPushButton::clicked, this, [this] {
        runDetached(m_controller->loadCurrency(), QStringLiteral("Load eBay display currency"));
    });
    column->addWidget(m_retryCurrency, 0, Qt::AlignLeft);

    m_weightRow = new QWidget(m_body);
    auto* weightColumn = new QVBoxLayout(m_weightRow);
    weightColumn->setContentsMargins(0, 0, 0, 0);
    weightColumn->addWidget(caption(ebay_listing_text::kWeightLabel, m_weightRow));
    m_weight = new QLineEdit(m_weightRow);
    m_weight->setObjectName(QStringLiteral("ebayWeight"));
    m_weight->setAccessibleName(ebay_listing_text::kWeightLabel);
    m_weight->setValidator(new MoneyInputFormatter(m_weight));
    connect(m_weight, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_controller->setWeightText(t); });
    weightColumn->addWidget(m_weight);
    weightColumn->addWidget(ebayLine(QStringLiteral("ebayWeightHelp"), ebay_listing_text::kWeightHelp,
                                     EbayTone::Muted, m_weightRow));
    // Asked for only when the item has no ship weight of its own. This is decided once, here;
    // renderBody does not look at it again.
    m_weightRow->setVisible(!m_controller->shipWeightOz().has_value());
    column->addWidget(m_weightRow);

    m_typeRow = new QWidget(m_body);
    auto* typeColumn = new QVBoxLayout(m_typeRow);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    typeColumn->addWidget(caption(ebay_listing_text::kTypeLabel, m_typeRow));
    m_type = new QComboBox(m_typeRow);
    m_type->setObjectName(QStringLiteral("ebayType"));
    m_type->setAccessibleName(ebay_listing_text::kTypeLabel);
    // The first entry is a prompt and carries no data. The types after it carry their own text as
    // data, which is what the handler below reads.
    m_type->addItem(QStringLiteral("Choose\u2026"));
    for (const QString& type : kEbayTypeAspects)
        m_type->addItem(type, type);
    // The activated signal comes from the user's choice and not from changes made in code. Going
    // back to entry 0 clears the type with nullopt instead of sending the prompt's text as a type.
    connect(m_type, &QComboBox::activated, this, [this](int index) {
        m_controller->chooseType(index == 0 ? std::nullopt
                                            : std::optional<QString>(m_type->itemData(index).toString()));
    });
    typeColumn->addWidget(m_type);
    m_typeRow->setVisible(m_controller->typeWanted());
    column->addWidget(m_typeRow);

    column->addWidget(caption(ebay_listing_text::kNotesLabel, m_body));
    m_notes = new QPlainTextEdit(m_body);
    m_notes->setObjectName(QStringLiteral("ebayNotes"));
    m_notes->setAccessibleName(ebay_listing_text::kNotesLabel);
    // Without this a Tab would be typed into the notes, and keyboard users could not go on to the
    // pickers that follow in the tab order.
    m_notes->setTabChangesFocus(true);
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 24);
    m_notes->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3px; "
                       "padding: 6px; }")
            .arg(theme::color(theme::Role::Field).name(), theme::color(theme::Role::Line).name())
            .arg(theme::radius::field));
    column->addWidget(m_notes);
    // The empty editor fires no textChanged at the start, so the first count is written by hand.
    // After that the handler below builds it from kNotesLimit.
    m_notesCount =
        ebayLine(QStringLiteral("ebayNotesCount"), QStringLiteral("0/2000"), EbayTone::Muted, m_body);
    m_notesCount->setAlignment(Qt::AlignRight);
    column->addWidget(m_notesCount);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_notes->toPlainText();
        // Text that is too long, usually from a paste, is cut and put back. With 2005 units the
        // first 2000 stay. setPlainText fires textChanged again, but the nested call finds 2000,
        // skips this branch and ends the recursion. The cursor is moved because setPlainText
        // leaves it at the start, where further typing would land in front of the text.
        if (text.size() > kNotesLimit) {
            text.truncate(kNotesLimit);
            m_notes->setPlainText(text);
            m_notes->moveCursor(QTextCursor::End);
        }
        m_controller->setNotesText(text);
        m_notesCount->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNotesLimit));
    });

    column->addWidget(new SectionLabel(ebay_listing_text::kTermsLabel, m_body));
    // The position in this table is also the picker's index in m_terms and m_termIds, the value
    // cast to Term, and the place in the lists of renderConnection. All of them must keep the
    // order shipping, payment, returns, location.
    const std::pair<const char*, QString> pickers[] = {
        {"ebayTermShipping", QStringLiteral("Shipping")},
        {"ebayTermPayment", QStringLiteral("Payment")},
        {"ebayTermReturns", QStringLiteral("Returns")},
        {"ebayTermLocation", QStringLiteral("Ship-from location")}};
    auto* terms = new QFormLayout;
    for (int i = 0; i < 4; ++i) {
        m_terms[i] = new QComboBox(m_body);
        m_terms[i]->setObjectName(QString::fromLatin1(pickers[i].first));
        m_terms[i]->setAccessibleName(pickers[i].second);
        // Entry 0 is the placeholder, so entry n stands for ids[n - 1]: choosing entry 3 sends the
        // id at position 2. The placeholder, or an entry beyond the list, clears the term. As only
        // activated is connected, refilling a picker or selecting in code does not overwrite the
        // controller's choice.
        connect(m_terms[i], &QComboBox::activated, this, [this, i](int index) {
            const auto& ids = m_termIds[size_t(i)];
            m_controller->chooseTerm(static_cast<Term>(i),
                                     index > 0 && size_t(index - 1) < ids.size()
                                         ? std::optional<QString>(ids[size_t(index - 1)])
                                         : std::nullopt);
        });
        terms->addRow(caption(pickers[i].second, m_body), m_terms[i]);
    }
    column->addLayout(terms);
    // One id list for each picker. Both render methods index the lists without checking, so they
    // must exist before the first render.
    m_termIds.resize(4);

    m_setupWarning = new QWidget(m_body);
    auto* warning = new QVBoxLayout(m_setupWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->addWidget(ebayLine(QStringLiteral("ebaySetupWarning"), ebay_listing_text::kSetupWarning,
                                EbayTone::Warning, m_setupWarning));
    auto* finish = ebayButton(QStringLiteral("ebayFinishSetup"), ebay_listing_text::kFinishSetup, "outlined",
                              m_setupWarning);
    connect(finish, &QPushButton::clicked, this, &EbayListingSheet::openSettings);
    warning->addWidget(finish, 0, Qt::AlignLeft);
    column->addWidget(m_setupWarning);

    // Stays empty here. renderBody throws away and rebuilds its contents on each run, so no
    // pointer to a widget inside it may be kept.
    m_actions = new QWidget(m_body);
    m_actionsColumn = new QVBoxLayout(m_actions);
    m_actionsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_actions);
    m_error = ebayLine(QStringLiteral("ebayListingError"), QString(), EbayTone::Error, m_body);
    column->addWidget(m_error);
    column->addStretch();
    m_pages->addWidget(m_bodyScroll);
    // Each call places the second widget right after the first, so the chain has to be built from
    // front to back. The loop links the pickers in the pairs 0-1, 1-2 and 2-3. Hidden rows are
    // passed over when the focus moves.
    QWidget::setTabOrder(m_price, m_weight);
    QWidget::setTabOrder(m_weight, m_type);
    QWidget::setTabOrder(m_type, m_notes);
    QWidget::setTabOrder(m_notes, m_terms[0]);
    for (int i = 0; i < 3; ++i)
        QWidget::setTabOrder(m_terms[i], m_terms[i + 1]);
}

// Chooses the page for the current connection state, and for a connected account refills the
// pickers before it shows the body. It can run many times, so what it fills it first empties.
void EbayListingSheet::renderConnection() {
    AsyncValue<EbayConnectionState> state;
    try {
        // A throwing read is turned into an error state, so that it ends on the failure page with
        // its Retry button instead of escaping into the listener or the constructor.
        state = m_container.read(ebayConnectionProvider);
    } catch (...) {
        state = AsyncValue<EbayConnectionState>::error(std::current_exception());
    }
    if (state.isLoading()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    if (state.isError()) {
        m_failure->setText(ebayFailureText(state.error(), ebay_listing_text::kStatusUnavailable));
        m_pages->setCurrentIndex(1);
        return;
    }
    const EbayConnectionState& s = state.value();
    // The controller gets each loaded state, including one that is not configured or not
    // connected, and therefore before the early returns below.
    m_controller->receiveState(s);
    if (!s.configured) {
        m_pages->setCurrentIndex(2);
        return;
    }
    if (!s.connected) {
        m_pages->setCurrentIndex(3);
        return;
    }
    // Kept in a member because renderBody also runs on the controller's signal, when it has no
    // connection state at hand.
    m_setupComplete = s.setupComplete();
    const std::vector<EbayChoice>* lists[] = {&s.fulfillment, &s.payment, &s.returns, &s.locations};
    for (int i = 0; i < 4; ++i) {
        QComboBox* picker = m_terms[i];
        // The entries and m_termIds are emptied and refilled together; if one were left out, an
        // entry would send the wrong id. An account with two payment policies gets three entries
        // and two ids. With an empty list the single entry says so and the picker is disabled.
        picker->clear();
        m_termIds[size_t(i)].clear();
        picker->addItem(lists[i]->empty() ? QStringLiteral("None on eBay yet")
                                          : QStringLiteral("Choose\u2026"));
        for (const EbayChoice& choice : *lists[i]) {
            picker->addItem(choice.name);
            m_termIds[size_t(i)].push_back(choice.id);
        }
        picker->setEnabled(!lists[i]->empty());
    }
    m_pages->setCurrentWidget(m_bodyScroll);
    // Clearing the pickers has dropped their selection, so the terms chosen in the controller have
    // to be selected again.
    renderBody();
}

// Copies the controller's state into the widgets. It leaves the text of the price, weight and
// notes fields alone, so a refresh while the user is typing moves no cursor and loses no input.
void EbayListingSheet::renderBody() {
    const EbayListingController& c = *m_controller;
    m_priceLabel->setText(c.priceLabel());
    m_price->setAccessibleName(c.priceLabel());
    m_price->setEnabled(!c.currencyLoading());
    m_priceHelp->setText(c.priceHelp());
    m_retryCurrency->setVisible(c.currencyFailed());
    m_retryCurrency->setEnabled(!c.currencyLoading());
    for (int i = 0; i < 4; ++i) {
        const auto& id = c.term(static_cast<Term>(i));
        const auto& ids = m_termIds[size_t(i)];
        // Looks up the chosen id by value, because its position may differ after a refill. An id
        // at position 2 selects entry 3; no choice, or an id that is no longer listed, falls back
        // to the placeholder at 0. The controller's own choice is not changed by this.
        const auto found = id ? std::find(ids.begin(), ids.end(), *id) : ids.end();
        m_terms[i]->setCurrentIndex(found == ids.end() ? 0 : int(found - ids.begin()) + 1);
    }
    m_setupWarning->setVisible(!m_setupComplete);
    // takeAt hands over the layout item but not its widget, which still belongs to m_actions.
    // Hence the two are disposed of separately: the item at once, the widget later.
    while (QLayoutItem* item = m_actionsColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from sight and from the keys at once; deleted later, as it may be the sender.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The three cases exclude each other, and a published listing wins even if the controller
    // still holds its draft. Once there is a draft the create button is no longer offered, so a
    // second one cannot be started from here.
    if (c.published()) {
        m_actionsColumn->addWidget(
            ebayLine(QStringLiteral("ebayLive"), ebay_listing_text::kLive, EbayTone::Success, m_actions));
        auto* view = ebayButton(QStringLiteral("ebayViewListing"), ebay_listing_text::kViewListing, nullptr,
                                m_actions);
        connect(view, &QPushButton::clicked, this,
                [this] { runDetached(openLive(), QStringLiteral("Open the eBay listing")); });
        m_actionsColumn->addWidget(view, 0, Qt::AlignLeft);
    } else if (!c.draft()) {
        auto* create =
            ebayButton(QStringLiteral("ebayCreateDraft"),
                       c.busy() ? ebay_listing_text::kCreatingDraft : ebay_listing_text::kCreateDraft,
                       nullptr, m_actions);
        create->setEnabled(c.canDraft());
        create->setDefault(true);
        connect(create, &QPushButton::clicked, this,
                [this] { runDetached(draft(), QStringLiteral("Create eBay draft")); });
        m_actionsColumn->addWidget(create, 0, Qt::AlignLeft);
        m_actionsColumn->addWidget(ebayLine(QStringLiteral("ebayDraftNote"), ebay_listing_text::kDraftNote,
                                            EbayTone::Muted, m_actions));
    } else {
        const EbayDraft& d = *c.draft();
        m_actionsColumn->addWidget(ebayLine(QStringLiteral("ebayDraftCreated"),
                                            QStringLiteral("Draft created on eBay \u00b7 offer ") + d.offerId,
                                            EbayTone::Success, m_actions));
        // The counter gives each line its own object name, such as ebayDraftWarning0 and
        // ebayDraftWarning1, and starts again at 0 for each of the lists below.
        int i = 0;
        for (const QString& w : d.warnings)
            m_actionsColumn->addWidget(ebayLine(QStringLiteral("ebayDraftWarning%1").arg(i++),
                                                QStringLiteral("\u2014 ") + w, EbayTone::Warning, m_actions));
        if (d.needsBusinessPolicyOptIn)
            m_actionsColumn->addWidget(ebayLine(QStringLiteral("ebayDraftOptIn"),
                                                ebay_listing_text::kOptInDraft, EbayTone::Warning,
                                                m_actions));
        i = 0;
        for (const QString& b : d.blockers)
            m_actionsColumn->addWidget(ebayLine(QStringLiteral("ebayDraftBlocker%1").arg(i++),
                                                QStringLiteral("\u2014 eBay needs ") + b +
                                                    QStringLiteral(" before this can be published."),
                                                EbayTone::Warning, m_actions));
        i = 0;
        for (const QString& p : d.policyErrors)
            m_actionsColumn->addWidget(
                ebayLine(QStringLiteral("ebayDraftPolicyError%1").arg(i++), p, EbayTone::Error, m_actions));
        // Without permission to publish there is no button at all, and the lines above it carry
        // whatever reasons the draft gives. While the controller is busy the button stays in view,
        // disabled and with its progress text.
        if (d.canPublish()) {
            auto* publish = ebayButton(
                QStringLiteral("ebayPublish"),
                c.busy() ? ebay_listing_text::kPublishing : ebay_listing_text::kPublish, nullptr, m_actions);
            publish->setEnabled(!c.busy());
            connect(publish, &QPushButton::clicked, this,
                    [this] { runDetached(confirmPublish(), QStringLiteral("Publish eBay listing")); });
            m_actionsColumn->addWidget(publish, 0, Qt::AlignLeft);
        }
    }
    // The label is always present and only hidden when there is no error, so an old message is
    // also cleared from its accessible name.
    m_error->setText(c.error().value_or(QString()));
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(c.error().has_value());
}

// Draws nothing and touches no member after the wait. The sheet follows the outcome through the
// controller's changed signal, and an exception ends in the log because no caller awaits this
// coroutine.
QCoro::Task<void> EbayListingSheet::draft() {
    try {
        co_await m_controller->draftListing();
    } catch (...) {
        logUiError(QStringLiteral("Create eBay draft failed"), std::current_exception());
    }
}

// The dialog can stay open for as long as the user likes, and the sheet may be destroyed
// meanwhile. The guarded pointer is therefore tested before the controller is reached again; a
// refusal ends here without a message.
QCoro::Task<void> EbayListingSheet::confirmPublish() {
    QPointer<EbayListingSheet> self(this);
    try {
        // Checked again at the click, before the haptic and the question, since the state may have
        // changed after the button was drawn.
        if (!m_controller->canPublish())
            co_return;
        m_container.read(hapticsProvider)->selectionClick();
        const bool yes =
            co_await confirmDialog(this, ebay_listing_text::kPublishTitle, ebay_listing_text::kPublishText,
                                   ebay_listing_text::kPublishYes);
        if (!self || !yes)
            co_return;
        co_await self->m_controller->publish();
    } catch (...) {
        logUiError(QStringLiteral("Publish eBay listing failed"), std::current_exception());
    }
}

// The status is passed on even when it is empty, which leaves the controller to tell the outcomes
// apart. If the sheet has gone by the time the sign-in ends, nobody is told.
QCoro::Task<void> EbayListingSheet::connectAccount() {
    QPointer<EbayListingSheet> self(this);
    try {
        m_container.read(hapticsProvider)->selectionClick();
        const std::optional<QString> status = co_await showEbayOAuthSheet(this, m_container);
        if (self)
            self->m_controller->connectEnded(status);
    } catch (...) {
        logUiError(QStringLiteral("Connect eBay failed"), std::current_exception());
    }
}

QCoro::Task<void> EbayListingSheet::openLive() {
    try {
        const auto& published = m_controller->published();
        // With no published listing, or a URL that webAddress does not accept, the click ends
        // quietly. Otherwise the haptic comes before the wait, so it answers the click and not the
        // opened page.
        if (!published || !webAddress(published->url))
            co_return;
        m_container.read(hapticsProvider)->selectionClick();
        (void)co_await openWebAddress(published->url);
    } catch (...) {
        logUiError(QStringLiteral("Open the eBay listing failed"), std::current_exception());
    }
}

// The router is taken into a local before the sheet is finished, so that nothing after finish()
// needs a member of a sheet that is on its way out. Outside an overlay there is nothing to finish
// and the settings are pushed all the same.
void EbayListingSheet::openSettings() {
    // Pushed over the page that opened the sheet, so that going back returns there.
    const auto router = m_container.read(routerProvider);
    if (auto* sheet = ModalOverlay::of(this))
        sheet->finish({});
    (void)router->push(QStringLiteral("/profile/settings"));
}

} // namespace dadav
