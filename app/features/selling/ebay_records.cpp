// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ebay_records.h"

#include <nlohmann/json.hpp>

#include <string>

namespace dadav {

namespace {

// A value the web API may send as any JSON kind, as text: a text as it is, anything else in its JSON
// form.
QString ebayValueText(const Json& value) {
    // A string must bypass dump(), which would keep its JSON quotes; the number 83702 becomes
    // "83702".
    return value.is_string() ? toQString(value.get<std::string>()) : toQString(value.dump());
}

// Folds an absent key and a null into one nullptr, so callers have a single missing case. The
// pointer refers into `object` and is valid only while that lives unchanged.
const Json* present(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The fallback replaces only a missing value: an empty name in the reply stays empty and does not
// become "Unnamed".
QString textOr(const Json& object, const char* key, const QString& fallback) {
    const Json* value = present(object, key);
    return value ? ebayValueText(*value) : fallback;
}

// A list key: absent or null is empty, another kind of value is a type failure.
const Json& listOf(const Json& object, const char* key) {
    // Static, because the function returns a reference that must outlive the call.
    static const Json kEmpty = Json::array();
    const Json* value = present(object, key);
    if (!value)
        return kEmpty;
    if (!value->is_array())
        throw JsonFormatError(key, std::string("expected a list, got ") + value->type_name());
    return *value;
}

// Elements of any kind are accepted, so ["a",1] gives "a" and "1"; only the list itself is checked
// for its type.
QStringList textsOf(const Json& object, const char* key) {
    QStringList out;
    for (const Json& element : listOf(object, key))
        out << ebayValueText(element);
    return out;
}

// More lenient than the lists: a number or a text such as "true" reads as false and nothing is
// thrown.
bool flagOf(const Json& object, const char* key) {
    const Json* value = present(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::vector<EbayChoice> choicesOf(const Json& object, const char* key) {
    std::vector<EbayChoice> out;
    for (const Json& element : listOf(object, key)) {
        // An odd element is skipped without failing the reply, unlike a value that is no list at
        // all.
        if (!element.is_object())
            continue;
        EbayChoice choice = EbayChoice::fromJson(element);
        // An entry whose id is absent, null or empty is dropped, so a list that is not empty holds
        // at least one choice with an id. setupComplete() relies on this.
        if (!choice.id.isEmpty())
            out.push_back(std::move(choice));
    }
    return out;
}

// Runs before any key is read, because find() on a JSON value that is no object finds nothing: a
// reply of [] would otherwise pass as a record full of defaults.
void requireObject(const Json& reply) {
    if (!reply.is_object())
        throw JsonFormatError("", std::string("expected an object, got ") + reply.type_name());
}

} // namespace

EbayChoice EbayChoice::fromJson(const Json& object) {
    return {.id = textOr(object, "id", QString()), .name = textOr(object, "name", QStringLiteral("Unnamed"))};
}

EbayShipFrom EbayShipFrom::fromJson(const Json& object) {
    // The fallback is chosen before trimming, so a country code of only spaces ends up empty, not
    // "US".
    const auto trimmed = [&](const char* key, const QString& fallback) {
        const Json* value = present(object, key);
        return value ? ebayValueText(*value).trimmed() : fallback;
    };
    return {.addressLine1 = trimmed("addressLine1", QString()),
            .city = trimmed("city", QString()),
            .stateOrProvince = trimmed("stateOrProvince", QString()),
            .postalCode = trimmed("postalCode", QString()),
            .countryCode = trimmed("countryCode", QStringLiteral("US"))};
}

EbayConnectionState EbayConnectionState::fromJson(const Json& reply) {
    requireObject(reply);
    // Both flags are set here and not read from the reply: callers pass only a successful reply,
    // which implies them.
    EbayConnectionState state{.configured = true, .connected = true};
    state.fulfillment = choicesOf(reply, "fulfillment");
    state.payment = choicesOf(reply, "payment");
    state.returns = choicesOf(reply, "returns");
    state.locations = choicesOf(reply, "locations");
    // A ship-from of another kind leaves the optional empty without an error, while {} gives an
    // address with only the country "US" filled.
    if (const Json* shipFrom = present(reply, "shipFrom"); shipFrom && shipFrom->is_object())
        state.shipFrom = EbayShipFrom::fromJson(*shipFrom);
    state.needsBusinessPolicyOptIn = flagOf(reply, "needsBusinessPolicyOptIn");
    (void)textsOf(reply, "failed"); // read for its type only; the app shows nothing of it
    return state;
}

EbayConnectionState EbayConnectionState::switchedOff() {
    return {};
}

EbayConnectionState EbayConnectionState::unconnected() {
    return {.configured = true};
}

bool EbayConnectionState::setupComplete() const {
    // Testing for emptiness is enough, as choicesOf() has already removed the entries without an
    // id.
    return connected && !needsBusinessPolicyOptIn && !fulfillment.empty() && !payment.empty() &&
           !returns.empty() && !locations.empty();
}

EbaySetupResult EbaySetupResult::fromJson(const Json& reply) {
    requireObject(reply);
    return {.created = textsOf(reply, "created"),
            .failed = textsOf(reply, "failed"),
            .needsBusinessPolicyOptIn = flagOf(reply, "needsBusinessPolicyOptIn")};
}

EbayDraft EbayDraft::fromJson(const Json& reply) {
    requireObject(reply);
    return {.offerId = textOr(reply, "offerId", QString()),
            .blockers = textsOf(reply, "blockers"),
            .policyErrors = textsOf(reply, "policyErrors"),
            .needsBusinessPolicyOptIn = flagOf(reply, "needsBusinessPolicyOptIn"),
            .warnings = textsOf(reply, "warnings")};
}

bool EbayDraft::canPublish() const {
    // The empty offer id covers an absent key, a null and an empty text alike; a numeric id such
    // as 42 was turned into "42" and counts.
    return !offerId.isEmpty() && blockers.isEmpty() && !needsBusinessPolicyOptIn;
}

EbayPublishResult EbayPublishResult::fromJson(const Json& reply) {
    requireObject(reply);
    // Neither key is required: an object without them gives two empty texts, so a caller that
    // needs the link has to check for it.
    return {.url = textOr(reply, "url", QString()), .listingId = textOr(reply, "listingId", QString())};
}

} // namespace dadav
