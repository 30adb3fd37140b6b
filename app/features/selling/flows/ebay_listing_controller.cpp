// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_listing_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/selling/ebay_item_maps.h"
#include "features/selling/ebay_repository.h"
#include "features/selling/selling_providers.h"
#include "features/vault/vault_currency.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

#include <cmath>

namespace dadav {

namespace {

// The bound is inclusive: 1000000 passes and 1000000.01 is refused.
constexpr double kMaxListingPrice = 1e6;

// Gives an id only when there is nothing to choose between; an empty list and a list of two or
// more both give none.
std::optional<QString> onlyChoice(const std::vector<EbayChoice>& choices) {
    return choices.size() == 1 ? std::optional<QString>(choices.front().id) : std::nullopt;
}

// Turns a present but empty id into none, so a blank selection is sent the same way as no
// selection.
std::optional<QString> nonEmpty(const std::optional<QString>& id) {
    return id && !id->isEmpty() ? id : std::nullopt;
}

} // namespace

std::optional<double> ebayListingPrice(const QString& text) {
    bool ok = false;
    const double price = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(price) || !(price > 0) || price > kMaxListingPrice)
        return std::nullopt;
    return price;
}

// The member is read once here and kept, because current() later compares it with whoever is
// signed in then. Category and condition are computed from m_item, not from the moved-from
// parameter.
EbayListingController::EbayListingController(ProviderContainer& container, Knife item,
                                             CurrencySource currency, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_item(std::move(item))
    , m_source(std::move(currency))
    , m_member(container.read(currentUserIdProvider))
    , m_category(ebayCategoryForKnife(m_item))
    , m_condition(ebayConditionForKnife(m_item)) {}

// Both reads capture the repository and not the controller, so a pending read does not reach
// through this if the controller is destroyed meanwhile.
EbayListingController::EbayListingController(ProviderContainer& container, Knife item, QObject* parent)
    : EbayListingController(
          container, std::move(item),
          CurrencySource{
              .displayCurrency = [repository = container.read(
                                      currencyRepositoryProvider)] { return repository->displayCurrency(); },
              .rates = [repository = container.read(
                            currencyRepositoryProvider)] { return repository->currencyRates(); },
          },
          parent) {}

bool EbayListingController::typeWanted() const {
    return ebayTypeWanted(m_category);
}

std::optional<std::int64_t> EbayListingController::shipWeightOz() const {
    return ebayShipWeightOz(m_item);
}

QString EbayListingController::categoryText() const {
    return m_category.value_or(ebay_listing_text::kNoCategory);
}

QString EbayListingController::shipWeightText() const {
    const auto ounces = shipWeightOz();
    return ounces ? QString::number(*ounces) + ebay_listing_text::kOzIncludingPackaging
                  : ebay_listing_text::kEnterBelow;
}

void EbayListingController::receiveState(const EbayConnectionState& state) {
    if (m_seeded)
        return;
    // Set before the lists are looked at, so even a state without choices uses up the preselection
    // and a later state cannot overwrite what the member chose.
    m_seeded = true;
    // Filled in the order of Term, since term() indexes this array by the enum's value.
    m_terms = {onlyChoice(state.fulfillment), onlyChoice(state.payment), onlyChoice(state.returns),
               onlyChoice(state.locations)};
    Q_EMIT changed();
}

const std::optional<QString>& EbayListingController::term(Term t) const {
    return m_terms[static_cast<size_t>(t)];
}

void EbayListingController::chooseTerm(Term t, std::optional<QString> id) {
    m_container.read(hapticsProvider)->selectionClick();
    m_terms[static_cast<size_t>(t)] = std::move(id);
    Q_EMIT changed();
}

void EbayListingController::chooseType(std::optional<QString> type) {
    m_container.read(hapticsProvider)->selectionClick();
    m_type = std::move(type);
    Q_EMIT changed();
}

QString EbayListingController::priceLabel() const {
    return m_currency ? QStringLiteral("Price (") + *m_currency + u')'
                      : QStringLiteral("Price (currency unavailable)");
}

// A note left by loadCurrency wins over both standard texts. A retry clears the note first, so the
// loading text shows again.
QString EbayListingController::priceHelp() const {
    if (m_currencyNote)
        return *m_currencyNote;
    return m_currencyLoading ? ebay_listing_text::kLoadingCurrency : ebay_listing_text::kPublishCurrency;
}

// Fails once close() has run or once the signed-in member differs from the one at construction. It
// reads members, so code resuming from a wait must test its QPointer first.
bool EbayListingController::current() const {
    return m_shown && m_container.read(currentUserIdProvider) == m_member;
}

void EbayListingController::playError() {
    // The Haptics pointer goes in as a parameter, which is kept in the coroutine frame; a capture
    // would live in the temporary lambda and be gone after this statement. Running detached also
    // lets catch blocks call this, where co_await is not allowed.
    runDetached([](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(
                                                   m_container.read(hapticsProvider)),
                QStringLiteral("error haptic failed"));
}

// Reads the currency, then the rates, then seeds the price. If the first read fails there is no
// currency and drafting stays blocked; if the second fails the currency is kept, so the member can
// type a price by hand.
QCoro::Task<void> EbayListingController::loadCurrency() {
    QPointer<EbayListingController> self(this);
    if (current()) {
        m_currencyLoading = true;
        m_currencyFailed = false;
        m_currency.reset();
        m_currencyNote.reset();
        Q_EMIT changed();
    }
    // The copy in the coroutine frame keeps both functions and their captures alive across the
    // waits, even if the controller is deleted.
    const CurrencySource source = m_source;
    QString code;
    try {
        code = co_await source.displayCurrency();
    } catch (...) {
        logUiError(QStringLiteral("Load eBay display currency failed"), std::current_exception());
        if (self && self->current()) {
            self->m_currencyLoading = false;
            self->m_currencyFailed = true;
            self->m_currencyNote = ebay_listing_text::kCurrencyFailed;
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    std::optional<std::int64_t> suggested;
    try {
        const CurrencyRates rates = co_await source.rates();
        if (!self)
            co_return;
        const Knife& item = self->m_item;
        // An ask of 150 USD with rates of USD 1.0 and EUR 0.9 gives 135 for a display currency of
        // EUR. A missing EUR rate gives none.
        suggested = ebayPriceSeed(item.askCurrency, item.askPrice, item.currentValue, code,
                                  item.purchaseCurrency, rates);
    } catch (...) {
        logUiError(QStringLiteral("Load eBay exchange rates failed"), std::current_exception());
        if (self && self->current()) {
            self->m_currency = code;
            self->m_currencyLoading = false;
            self->m_currencyFailed = true;
            self->m_currencyNote =
                QStringLiteral("Exchange rates could not be loaded, so the price was left blank. "
                               "Enter the amount in ") +
                code + QStringLiteral(" or retry.");
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self->current())
        co_return;
    self->m_currency = code;
    self->m_currencyLoading = false;
    const Knife& item = self->m_item;
    // The price is tested now and not at the start, because the member may have typed while the
    // reads ran. With typed text, a stored ask and a usable rate, no branch here runs and no note
    // appears.
    if (suggested && self->m_price.trimmed().isEmpty()) {
        self->m_price = QString::number(*suggested);
        self->m_currencyNote.reset();
        Q_EMIT self->priceSuggested(self->m_price);
    } else if (!item.askPrice && !item.currentValue) {
        self->m_currencyNote =
            QStringLiteral("No stored ask or valuation is available. Enter a price in ") + code + u'.';
    } else if (!suggested) {
        // Counts as failed although nothing threw, because a retry may bring the missing rate.
        // Having no stored amount, the branch above, is not a failure.
        self->m_currencyFailed = true;
        self->m_currencyNote =
            QStringLiteral("The required exchange rate is unavailable, so the price was left "
                           "blank. Enter the amount in ") +
            code + QStringLiteral(" or retry.");
    }
    Q_EMIT self->changed();
}

QCoro::Task<void> EbayListingController::draftListing() {
    if (m_busy)
        co_return;
    QPointer<EbayListingController> self(this);
    const auto haptics = m_container.read(hapticsProvider);
    // Has to come before the price check, whose message dereferences m_currency.
    if (m_currencyLoading || !m_currency) {
        playError();
        m_error = ebay_listing_text::kLoadCurrencyFirst;
        Q_EMIT changed();
        co_return;
    }
    const std::optional<double> price = ebayListingPrice(m_price);
    if (!price) {
        playError();
        m_error = QStringLiteral("Enter a valid price in ") + *m_currency + u'.';
        Q_EMIT changed();
        co_return;
    }
    haptics->selectionClick();
    // Set before the first wait, so a second call returns at the top instead of creating another
    // draft.
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    bool weightOk = false;
    const double weight = m_weight.trimmed().toDouble(&weightOk);
    // Built in full before the wait, so later edits do not reach this request. A weight that does
    // not parse or is not finite is left out, whereas a bad price is refused.
    EbayDraftInput input{
        .knifeId = m_item.id,
        .price = *price,
        .weightOz = weightOk && std::isfinite(weight) ? std::optional<double>(weight) : std::nullopt,
        .typeAspect = m_type,
        .notes = m_notes,
        .fulfillmentPolicyId = nonEmpty(term(Term::Fulfillment)),
        .paymentPolicyId = nonEmpty(term(Term::Payment)),
        .returnPolicyId = nonEmpty(term(Term::Returns)),
        .merchantLocationKey = nonEmpty(term(Term::Location)),
    };
    const auto repository = m_container.read(ebayRepositoryProvider);
    try {
        EbayDraft draft = co_await repository->createDraft(std::move(input), m_member.value_or(QString()));
        haptics->heavyImpact();
        if (self && self->current())
            self->m_draft = std::move(draft);
    } catch (const ApiException& failure) {
        if (self) {
            self->playError();
            if (self->current())
                self->m_error = failure.message();
        }
    } catch (...) {
        logUiError(QStringLiteral("Create eBay draft failed"), std::current_exception());
        if (self) {
            self->playError();
            if (self->current())
                self->m_error = ebay_listing_text::kDraftInterrupted;
        }
    }
    // Tests m_shown and not current(): if the member changed while the sheet stayed open, the
    // result is dropped, but the sheet must not remain busy.
    if (self && self->m_shown) {
        self->m_busy = false;
        Q_EMIT self->changed();
    }
}

QCoro::Task<void> EbayListingController::publish() {
    // Having passed this check, m_draft is known to hold a value, which the dereference in the
    // request below relies on.
    if (!canPublish())
        co_return;
    QPointer<EbayListingController> self(this);
    const auto haptics = m_container.read(hapticsProvider);
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const auto repository = m_container.read(ebayRepositoryProvider);
    try {
        EbayPublishResult result =
            co_await repository->publish(m_item.id, m_draft->offerId, m_member.value_or(QString()));
        haptics->heavyImpact();
        if (self && self->current())
            self->m_published = std::move(result);
    } catch (const ApiException& failure) {
        if (self) {
            self->playError();
            if (self->current())
                self->m_error = failure.message();
        }
    } catch (...) {
        logUiError(QStringLiteral("Publish eBay listing failed"), std::current_exception());
        if (self) {
            self->playError();
            if (self->current())
                self->m_error = ebay_listing_text::kPublishNetwork;
        }
    }
    if (self && self->m_shown) {
        self->m_busy = false;
        Q_EMIT self->changed();
    }
}

void EbayListingController::connectEnded(const std::optional<QString>& status) {
    if (!status)
        return;
    // Done for any reported status, even an unsuccessful one and even after close(), so that the
    // connection is read afresh.
    m_container.invalidate(ebayConnectionProvider);
    if (*status != u"connected" && m_shown) {
        m_error = QStringLiteral("eBay sign-in did not finish: ") + *status + u'.';
        Q_EMIT changed();
    }
}

} // namespace dadav
