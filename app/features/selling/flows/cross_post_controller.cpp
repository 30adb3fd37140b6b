// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/cross_post_controller.h"

#include "core/errors/failure_text.h"
#include "core/media/member_media.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/item_pages/knife_detail.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "util/format.h"

#include <QPointer>

#include <chrono>

namespace dadav {

// Turns the edits made on one item's cross-post sheet into venue texts and a saved case listing.
// The constructor fills the fields from an initial listing or from the item, the setters change
// them and emit changed(), and texts() and caseButton() work out their answers from the current
// fields at each call. The price and currency fields feed both the venue text and the listing.
// save() writes the listing through the vault repository; after construction m_listedAt moves only
// when such a write succeeds, while m_available is the switch's unsaved position.
const std::vector<ListingVenue>& listingVenues() {
    // The case entry has to stay first: currentVenue() falls back to the front one, and m_venue
    // starts with the same key.
    static const std::vector<ListingVenue> venues{
        {QStringLiteral("case"), QStringLiteral("The Case"),
         QStringLiteral(
             "Lowest effort \u2014 one toggle puts it in front of members. Needs your own photo and a "
             "public profile."),
         false},
        {QStringLiteral("bladeforums"), QStringLiteral("BladeForums BST"),
         QStringLiteral("Expects a spec block, price, and payment/shipping terms."), true},
        {QStringLiteral("reddit_knife_swap"), QStringLiteral("r/knife_swap"),
         QStringLiteral("Requires a timestamped photo \u2014 automod removes posts without one."), true},
        {QStringLiteral("whatnot"), QStringLiteral("Whatnot"),
         QStringLiteral("Short and scannable; read aloud during a stream."), true},
        {QStringLiteral("facebook"), QStringLiteral("Facebook Marketplace"),
         QStringLiteral("Plain description, no outbound links."), true},
        {QStringLiteral("generic"), QStringLiteral("Plain text"),
         QStringLiteral("Neutral copy for anywhere else."), false},
    };
    return venues;
}

const QStringList& listingCurrencies() {
    static const QStringList codes =
        QStringLiteral("USD EUR GBP JPY AUD CAD CHF CNY HKD NZD SEK NOK DKK SGD PLN CZK "
                       "HUF RON BGN TRY ILS INR KRW MXN BRL ZAR MYR PHP THB IDR ISK")
            .split(u' ');
    return codes;
}

QString listingPriceText(double amount) {
    QString text = QString::number(amount, 'g', 17);
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(amount, 'g', precision);
        // Reading the candidate back tells whether it has enough digits: 99.5 fails at precision 1
        // and 2 and matches at 3.
        if (candidate.toDouble() == amount) {
            text = candidate;
            break;
        }
    }
    // Multiples of ten match in exponent form: 120 stops at precision 2 as 1.2e+02, so it is
    // written again in fixed notation as 120.0.
    if (text.contains(u'e') || text.contains(u'E'))
        text = QString::number(amount, 'f', 1);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

CrossPostController::CrossPostController(ProviderContainer& container, Knife item, Options options,
                                         Clock& clock, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_item(std::move(item))
    , m_options(std::move(options))
    , m_clock(clock) {
    // Reads m_item, since the item parameter has already been moved from. An initial listing
    // replaces the item's listing values as a whole.
    const CaseListingValues listing = m_options.initialListing.value_or(CaseListingValues::of(m_item));
    m_listedAt = listing.forSaleAt;
    m_available = m_listedAt.has_value();
    m_askKind = listing.askKind.value_or(QStringLiteral("sell"));
    const std::optional<double> price = listing.askPrice ? listing.askPrice : m_item.currentValue;
    m_priceText = price ? listingPriceText(*price) : QString();
    // The purchase currency counts only beside an ask price that has no currency of its own. A
    // price taken from currentValue, or no price, starts in USD.
    if (listing.askCurrency)
        m_currency = *listing.askCurrency;
    else
        m_currency = listing.askPrice ? m_item.purchaseCurrency : QStringLiteral("USD");
    m_askNote = listing.askNote.value_or(QString());
    // Without a fixed answer in the options, profilePublic() depends on the loaded profile, so a
    // change there has to make the sheet ask canList() again.
    if (!m_options.profileIsPublic)
        container.listen(this, meProvider, [this](const auto&, const auto&) { Q_EMIT changed(); });
}

const ListingVenue& CrossPostController::currentVenue() const {
    for (const ListingVenue& venue : listingVenues()) {
        if (venue.key == m_venue)
            return venue;
    }
    // A key that matches no venue is shown as the first one; m_venue itself keeps the unknown key.
    return listingVenues().front();
}

// The tick for a discrete choice. The setters for typed text leave it out, or each keystroke would
// trigger it.
void CrossPostController::selection() {
    m_container.read(hapticsProvider)->selectionClick();
}

void CrossPostController::chooseVenue(const QString& key) {
    selection();
    m_venue = key;
    Q_EMIT changed();
}

void CrossPostController::setPriceText(const QString& text) {
    m_priceText = text;
    Q_EMIT changed();
}

void CrossPostController::setCurrency(const QString& code) {
    selection();
    m_currency = code;
    Q_EMIT changed();
}

// Works on a copy, so the extra code never gets into the shared static list.
QStringList CrossPostController::currencyChoices() const {
    QStringList choices = listingCurrencies();
    if (!choices.contains(m_currency))
        choices.prepend(m_currency);
    return choices;
}

void CrossPostController::setShipping(const QString& text) {
    m_shipping = text;
    Q_EMIT changed();
}

void CrossPostController::setPayment(const QString& text) {
    m_payment = text;
    Q_EMIT changed();
}

void CrossPostController::setNotes(const QString& text) {
    m_notes = text;
    Q_EMIT changed();
}

void CrossPostController::setTrades(bool on) {
    selection();
    m_trades = on;
    Q_EMIT changed();
}

// Text that is not a number, such as "1.2.3", gives no price instead of an error, and the listing
// is built without one.
GeneratedListing CrossPostController::texts() const {
    return buildListing(m_item, m_venue,
                        {.price = typedNumber(m_priceText),
                         .currency = m_currency,
                         .trades = m_trades,
                         .shipping = m_shipping,
                         .payment = m_payment,
                         .notes = m_notes});
}

void CrossPostController::setAvailable(bool on) {
    // A switch that is on can be turned off whatever the item's state; turning it on needs
    // canList(). A refused call emits nothing.
    if (!switchEnabled())
        return;
    selection();
    m_available = on;
    Q_EMIT changed();
}

void CrossPostController::setAskKind(const QString& kind) {
    selection();
    m_askKind = kind;
    Q_EMIT changed();
}

void CrossPostController::setAskNote(const QString& text) {
    // The limit is applied at each edit, so save() has only the surrounding blanks left to remove.
    m_askNote = cutAtCodePoint(text, kCaseTextLimit);
    Q_EMIT changed();
}

bool CrossPostController::profilePublic() const {
    if (m_options.profileIsPublic)
        return *m_options.profileIsPublic;
    const auto me = readOr(m_container, meProvider, AsyncValue<std::optional<Me>>());
    const auto* value = me.valueOrNull();
    // False until a profile has loaded, and also when the load gave no member: the first test is
    // for a loaded value, the second for a member in it.
    return value && *value && (*value)->isPublic();
}

bool CrossPostController::ownPhoto() const {
    const auto repository = readOr(m_container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
    return repository && isShareSafeImageUrl(m_item.coverImageUrl, backendOrigin(*repository));
}

// Guards new listings only. An item that is already listed can still be saved or taken down after
// its profile went private or it was sold.
bool CrossPostController::canList() const {
    return ownPhoto() && profilePublic() && !sold();
}

std::optional<CaseButton> CrossPostController::caseButton() const {
    const bool listed = m_listedAt.has_value();
    if (!m_available && !listed)
        return std::nullopt;
    // Comes before the other labels because m_listedAt keeps its old value during the write; the
    // label would otherwise still offer the action under way.
    if (m_saving)
        return CaseButton{QStringLiteral("Saving\u2026"), false};
    if (m_available && !listed)
        return CaseButton{QStringLiteral("List this piece"), canList()};
    if (m_available)
        return CaseButton{QStringLiteral("Save listing"), true};
    return CaseButton{QStringLiteral("Unlist this piece"), true};
}

QCoro::Task<void> CrossPostController::save() {
    const bool listed = m_listedAt.has_value();
    // Repeats the button's rule, so a second call during a write, or a new listing that canList()
    // refuses, ends here without a request.
    if (m_saving || (m_available && !listed && !canList()))
        co_return;
    // The controller can be destroyed while the write is awaited. What is needed before the next
    // check of self is therefore held in locals.
    QPointer<CrossPostController> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_item.id;
    const QString askNote = m_askNote.trimmed();
    // A snapshot: edits made during the write are not part of it. A listed item keeps its first
    // listed time, a new one gets the clock's time in milliseconds, and a switched-off one gets
    // none.
    const CaseListingValues values{
        .askCurrency = m_currency,
        .askKind = m_askKind,
        .askNote = askNote.isEmpty() ? std::nullopt : std::optional<QString>(askNote),
        .askPrice = typedNumber(m_priceText),
        .forSaleAt = !m_available ? std::nullopt
                     : listed
                         ? m_listedAt
                         : std::optional<QString>(m_clock.nowUtc().toIsoString(Timestamp::Precision::Millis)),
    };
    const std::shared_ptr<VaultRepository> repository = container.read(vaultRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = container.read(hapticsProvider);
    m_saving = true;
    Q_EMIT changed();
    // C++ allows no co_await inside a catch handler, so the error leaves it as text and the
    // awaited haptic pattern runs afterwards.
    std::optional<QString> failure;
    try {
        const Json patch = caseListingPatch(values);
        QCoro::Task<std::optional<Knife>> write = repository->update(id, patch);
        (void)co_await std::move(write);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        QCoro::Task<void> pattern = haptics->error();
        co_await std::move(pattern);
        // The pattern is awaited too, so the sheet may have closed meanwhile. Until it ends
        // m_saving stays true and a second save is refused.
        if (!self)
            co_return;
        m_saving = false;
        Q_EMIT changed();
        Q_EMIT toast(QStringLiteral("Couldn't save: ") + *failure, true);
        co_return;
    }
    haptics->heavyImpact();
    // The state is settled before the callback runs, so a callback that reads the controller finds
    // the new listed time and no save in progress.
    m_listedAt = values.forSaleAt;
    m_saving = false;
    if (m_options.onListingChanged)
        m_options.onListingChanged(values);
    // Drops the cached item and vault list, which still hold the values from before the write.
    container.invalidate(knifeProvider(id));
    container.invalidate(vaultListProvider);
    Q_EMIT changed();
    Q_EMIT toast(QStringLiteral("Listing saved."), false);
}

void CrossPostController::copy(const QString& block, const std::function<void(const QString&)>& copy) {
    const GeneratedListing listing = texts();
    // Any block name other than "title" copies the body.
    copy(block == u"title" ? listing.title : listing.body);
    selection();
    m_copied = block;
    Q_EMIT changed();
    // The coroutine below takes its values as parameters, which live in its own frame; captures
    // would die with the temporary lambda at the first suspension. The clock is held by reference
    // and has to outlive the wait.
    QPointer<CrossPostController> self(this);
    // Only while that block is still the marked one: a later copy of the other block keeps its mark.
    [](QPointer<CrossPostController> self, Clock& clock, QString block) -> QCoro::Task<void> {
        QCoro::Task<void> wait = clock.sleep(std::chrono::milliseconds(1500));
        co_await std::move(wait);
        if (!self || self->m_copied != block)
            co_return;
        self->m_copied.clear();
        Q_EMIT self->changed();
    }(self, m_clock, block);
}

} // namespace dadav
