// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/ebay_panel_controllers.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/selling/ebay_repository.h"
#include "features/selling/flows/ebay_sign_in_flow.h"
#include "features/selling/selling_providers.h"

#include <QPointer>

namespace dadav {

namespace {

// Holds the logic of two eBay panels apart from their widgets: one disconnects the account or
// reports a finished sign-in, the other keeps a ship-from form and sends the setup request.
// Repository, haptics and the signed-in member are read from the shared ProviderContainer.
// Invalidating ebayConnectionProvider is how both tell the rest of the app that the connection has
// to be read again. Requests are coroutines that can outlive their panel, so what they need
// afterwards is copied or guarded before the first suspension.
const std::vector<EbayCountry>& kCountries() {
    static const std::vector<EbayCountry> all{
        {QStringLiteral("US"), QStringLiteral("United States")},
        {QStringLiteral("CA"), QStringLiteral("Canada")},
        {QStringLiteral("GB"), QStringLiteral("United Kingdom")},
        {QStringLiteral("AU"), QStringLiteral("Australia")},
        {QStringLiteral("IE"), QStringLiteral("Ireland")},
        {QStringLiteral("DE"), QStringLiteral("Germany")},
        {QStringLiteral("FR"), QStringLiteral("France")},
        {QStringLiteral("IT"), QStringLiteral("Italy")},
        {QStringLiteral("ES"), QStringLiteral("Spain")},
        {QStringLiteral("NL"), QStringLiteral("Netherlands")},
        {QStringLiteral("BE"), QStringLiteral("Belgium")},
        {QStringLiteral("AT"), QStringLiteral("Austria")},
        {QStringLiteral("CH"), QStringLiteral("Switzerland")},
        {QStringLiteral("PL"), QStringLiteral("Poland")},
    };
    return all;
}

// Detached because both callers sit in a catch handler, where C++ forbids co_await. The haptics
// are passed as a parameter, not captured: the coroutine frame then owns the pointer, while a
// capture would die with the temporary lambda at the end of the statement.
void playError(const std::shared_ptr<Haptics>& haptics) {
    runDetached([](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(haptics),
                QStringLiteral("error haptic failed"));
}

} // namespace

std::vector<EbayCountry> ebayCountryChoices(const QString& current) {
    std::vector<EbayCountry> out;
    // The match is exact and case-sensitive. "US" gives the 14 fixed entries; "JP" gives 15, with
    // {JP, JP} in front, so a stored country outside the list can still be shown as selected.
    const bool known = std::any_of(kCountries().begin(), kCountries().end(),
                                   [&](const EbayCountry& c) { return c.code == current; });
    if (!known)
        out.push_back({current, current});
    out.insert(out.end(), kCountries().begin(), kCountries().end());
    return out;
}

// Each arg() fills the lowest marker left, so the calls must keep the order of the markers. The
// last one adds the plural: 0 and 2 give "locations", 1 gives "location".
QString ebaySetupSummary(const EbayConnectionState& state) {
    return QStringLiteral(
               "On eBay now: %1 shipping \u00b7 %2 payment \u00b7 %3 returns \u00b7 %4 location%5.")
        .arg(state.fulfillment.size())
        .arg(state.payment.size())
        .arg(state.returns.size())
        .arg(state.locations.size())
        .arg(state.locations.size() == 1 ? QString() : QStringLiteral("s"));
}

EbayConnectionPanelController::EbayConnectionPanelController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

// Invalidates for every status, a declined one too, so the panel shows the state as read anew and
// not as guessed from the status.
QString EbayConnectionPanelController::signInEnded(const QString& status) {
    m_container.invalidate(ebayConnectionProvider);
    return ebaySignInSentence(status);
}

QCoro::Task<std::optional<QString>> EbayConnectionPanelController::disconnect() {
    // The panel may be destroyed while the request runs. The haptics and the repository are
    // therefore held in locals, and the container is touched again only while self is set.
    QPointer<EbayConnectionPanelController> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = container.read(hapticsProvider);
    const std::optional<QString> member = container.read(currentUserIdProvider);
    const auto repository = container.read(ebayRepositoryProvider);
    try {
        co_await repository->disconnect(member.value_or(QString()));
    } catch (const ApiException& failure) {
        playError(haptics);
        co_return failure.message();
    }
    haptics->heavyImpact();
    if (self)
        container.invalidate(ebayConnectionProvider);
    co_return std::nullopt;
}

EbaySetupPanelController::EbaySetupPanelController(ProviderContainer& container, EbayConnectionState state,
                                                   std::optional<QString> itemId, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_state(std::move(state))
    , m_itemId(std::move(itemId)) {}

void EbaySetupPanelController::start() {
    if (m_started)
        return;
    // Set before the early return below, so a start() that fills nothing also uses up the single
    // chance to fill.
    m_started = true;
    m_container.read(preferencesProvider)->remove(kLegacyEbayShipFromKey);
    if (!m_state.shipFrom || !m_shown || m_edited)
        return;
    const EbayShipFrom& from = *m_state.shipFrom;
    // Written directly and not through edit(), which would mark the form as typed by the member.
    // The Field values 0 to 3 index m_fields, so a new field needs a larger array.
    m_fields[static_cast<int>(Field::Street)] = from.addressLine1;
    m_fields[static_cast<int>(Field::City)] = from.city;
    m_fields[static_cast<int>(Field::Region)] = from.stateOrProvince;
    m_fields[static_cast<int>(Field::Postcode)] = from.postalCode;
    // An empty code would replace the default US and put a nameless entry at the head of
    // countries().
    if (!from.countryCode.isEmpty())
        m_country = from.countryCode;
    // The texts and the country are all in place by now, so a slot on either signal reads the
    // finished form.
    Q_EMIT filled();
    Q_EMIT changed();
}

void EbaySetupPanelController::setState(EbayConnectionState state) {
    m_state = std::move(state);
    Q_EMIT changed();
}

void EbaySetupPanelController::setItemId(std::optional<QString> itemId) {
    m_itemId = std::move(itemId);
    Q_EMIT changed();
}

void EbaySetupPanelController::edit(Field f, const QString& text) {
    m_fields[static_cast<int>(f)] = text;
    m_edited = true;
    Q_EMIT changed();
}

void EbaySetupPanelController::chooseCountry(const QString& code) {
    m_container.read(hapticsProvider)->selectionClick();
    m_country = code;
    m_edited = true;
    Q_EMIT changed();
}

const QString& EbaySetupPanelController::field(Field f) const {
    return m_fields[static_cast<int>(f)];
}

bool EbaySetupPanelController::complete() const {
    // Blanks count as empty, as run() trims the texts before sending them. The country is not
    // checked here.
    return std::all_of(std::begin(m_fields), std::end(m_fields),
                       [](const QString& t) { return !t.trimmed().isEmpty(); });
}

bool EbaySetupPanelController::canRun() const {
    return !m_busy && complete() && m_itemId.has_value();
}

QString EbaySetupPanelController::actionLabel() const {
    if (m_busy)
        return ebay_panel_text::kSettingUp;
    return m_state.setupComplete() ? ebay_panel_text::kUpdateAddress : ebay_panel_text::kSetUp;
}

QCoro::Task<void> EbaySetupPanelController::run() {
    // Checked here as well as for the button, so a second call while one is running sends nothing.
    // It also guarantees that m_itemId can be dereferenced below.
    if (!canRun())
        co_return;
    QPointer<EbaySetupPanelController> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = container.read(hapticsProvider);
    const std::optional<QString> member = container.read(currentUserIdProvider);
    const auto repository = container.read(ebayRepositoryProvider);
    haptics->selectionClick();
    m_busy = true;
    m_note.reset();
    m_error.reset();
    Q_EMIT changed();
    // Whether the panel may still show what came back: shown, and for the member who asked.
    const auto current = [&] {
        return self && self->m_shown && container.read(currentUserIdProvider) == member;
    };
    // Does not ask who is signed in: after a change of member the result is dropped, but the
    // button must still come free. A closed panel is left as it is.
    const auto clearBusy = [&] {
        if (self && self->m_shown) {
            self->m_busy = false;
            Q_EMIT self->changed();
        }
    };
    EbaySetupResult result;
    try {
        // The form, country and item are read before the request suspends, so later edits do not
        // alter what is sent.
        result = co_await repository->setup(field(Field::Street).trimmed(), field(Field::City).trimmed(),
                                            field(Field::Region).trimmed(), field(Field::Postcode).trimmed(),
                                            m_country, *m_itemId, member.value_or(QString()));
    } catch (const ApiException& failure) {
        playError(haptics);
        // The haptic plays either way; only the message depends on the panel and the member being
        // the same.
        if (current())
            self->m_error = failure.message();
        clearBusy();
        co_return;
    } catch (...) {
        clearBusy();
        throw;
    }
    if (!current()) {
        clearBusy();
        co_return;
    }
    // The opt-in outranks the list of failures, and a failure outranks whatever was created. Only
    // a reply with neither refreshes the connection and sets a note.
    if (result.needsBusinessPolicyOptIn) {
        self->m_error = ebay_panel_text::kOptInFirst;
    } else if (!result.failed.isEmpty()) {
        self->m_error = result.failed.join(QStringLiteral(" \u00b7 "));
    } else {
        haptics->heavyImpact();
        container.invalidate(ebayConnectionProvider);
        self->m_note = result.created.isEmpty() ? ebay_panel_text::kAlreadySetUp
                                                : QStringLiteral("Created on eBay: ") +
                                                      result.created.join(QStringLiteral(", ")) + u'.';
    }
    clearBusy();
}

} // namespace dadav
