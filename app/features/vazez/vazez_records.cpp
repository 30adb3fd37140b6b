// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_records.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>

namespace dadav {

namespace {

// Turns the service's JSON answers into price quotes, identities and resolved links, and prepares
// the frame and hint that go the other way. Lookups go through memberOf, which gives a shared null
// for a missing key or a non-object, so nested parts can be read without checking the outer ones
// first. On top of it sit two kinds of readers: the lenient ones treat a wrong type as absent, the
// strict ones throw. Quotes and bands use the first kind, identities and links mainly the second.
// The reference memberOf returns points into its argument, which must outlive it.
const Json& memberOf(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::optional<double> lenientNumber(const Json& object, const char* key) {
    const Json& value = memberOf(object, key);
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// The fraction is cut toward zero, so 3.9 gives 3 and -2.5 gives -2. Non-finite values are dropped
// first because they have no int counterpart.
std::optional<int> lenientWhole(const Json& object, const char* key) {
    const std::optional<double> value = lenientNumber(object, key);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return static_cast<int>(std::trunc(*value));
}

std::optional<QString> lenientText(const Json& object, const char* key) {
    const Json& value = memberOf(object, key);
    if (!value.is_string())
        return std::nullopt;
    return toQString(value.get<std::string>());
}

// Strict reads: null and absent are absent, another type fails the call.
std::optional<QString> strictText(const Json& object, const char* key) {
    return json::textOrNull(object, key);
}

// Only JSON true and false pass; 1 or "true" throws with the key's name, while null and absent
// leave the default to the caller.
std::optional<bool> strictFlag(const Json& object, const char* key) {
    const Json& value = memberOf(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_boolean())
        throw JsonFormatError(key, "expected a boolean");
    return value.get<bool>();
}

} // namespace

std::optional<PriceBand> PriceBand::fromJson(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    PriceBand band;
    band.median = lenientNumber(value, "median");
    band.low = lenientNumber(value, "low");
    band.high = lenientNumber(value, "high");
    band.n = lenientWhole(value, "n").value_or(0);
    return band;
}

bool hasBandData(const std::optional<PriceBand>& band) {
    return band && band->hasData();
}

QString vazezTitle(const std::optional<QString>& brand, const std::optional<QString>& model) {
    QStringList parts;
    for (const auto& part : {brand, model})
        if (part && !part->trimmed().isEmpty())
            parts << *part;
    return parts.join(QLatin1Char(' ')).trimmed();
}

QString VazezQuote::title() const {
    return vazezTitle(brand, model);
}

VazezQuote VazezQuote::fromJson(const Json& answer) {
    VazezQuote quote;
    // This has to come before the other reads: an unavailable answer keeps only its message, and
    // prices sent along with it are ignored.
    if (memberOf(answer, "error") == Json("service_unavailable")) {
        quote.source = QStringLiteral("unavailable");
        quote.message = lenientText(answer, "message");
        return quote;
    }
    const Json& parsed = memberOf(answer, "parsed");
    quote.brand = lenientText(parsed, "brand");
    quote.model = lenientText(parsed, "model");
    quote.confidence = lenientNumber(parsed, "confidence");
    quote.market = PriceBand::fromJson(memberOf(answer, "market"));
    quote.retail = PriceBand::fromJson(memberOf(answer, "retail"));
    quote.asking = PriceBand::fromJson(memberOf(answer, "asking"));
    const Json& estimate = memberOf(answer, "estimate");
    // Anything but a real true, such as "yes", leaves the quote marked as no estimate.
    quote.estimate = estimate.is_boolean() && estimate.get<bool>();
    quote.estimateBasis = lenientText(answer, "estimateBasis");
    quote.watchers = lenientWhole(answer, "watchers");
    quote.storeUrl = lenientText(answer, "storeUrl");
    quote.source = lenientText(answer, "source").value_or(QStringLiteral("live"));
    quote.marketSource = lenientText(answer, "marketSource");
    quote.message = lenientText(answer, "message");
    return quote;
}

QString VazezIdentity::title() const {
    return vazezTitle(brand, model);
}

QString VazezIdentity::suggestedTitle() const {
    // A candidate wins outright; the reason's wording is consulted only without one.
    if (candidate)
        return *candidate;
    if (reason) {
        // The anchors make the whole sentence count, so a prefix or an added remark yields no
        // name. The pattern is case-sensitive and is compiled once, on first use. Blanks caught
        // around the name are trimmed from the capture.
        static const QRegularExpression possible(
            QStringLiteral("^Possible (.+), but the exact model could not be verified\\.$"));
        const QRegularExpressionMatch match = possible.match(*reason);
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    return {};
}

VazezIdentity VazezIdentity::fromJson(const Json& answer) {
    if (!answer.is_object())
        throw JsonFormatError("", "expected an object");
    VazezIdentity identity;
    identity.identified = strictFlag(answer, "identified").value_or(false);
    // A missing flag counts as not identified. Each branch reads only its own keys, so a mistyped
    // "reason" goes unnoticed in an identified answer, and `refunded` keeps its default of true
    // there.
    if (!identity.identified) {
        identity.isEdc = strictFlag(answer, "is_edc").value_or(false);
        identity.refunded = strictFlag(answer, "refunded").value_or(true);
        identity.reason = strictText(answer, "reason");
        const Json& candidate = memberOf(answer, "candidate");
        if (candidate.is_object()) {
            // The candidate is read leniently although the rest is strict: a brand of 7 with the
            // model "Mini Grip" still gives "Mini Grip".
            const QString joined =
                vazezTitle(lenientText(candidate, "brand"), lenientText(candidate, "model"));
            // A blank name must stay absent, or suggestedTitle would return it and never reach the
            // reason.
            if (!joined.isEmpty())
                identity.candidate = joined;
        }
        return identity;
    }
    const Json& parsed = memberOf(answer, "parsed");
    // Null or missing is allowed and leaves an identified answer without a title; an array or text
    // is a format error.
    if (!parsed.is_null() && !parsed.is_object())
        throw JsonFormatError("parsed", "expected an object");
    if (parsed.is_object()) {
        identity.brand = strictText(parsed, "brand");
        // The two reads that follow drop their results and are there for the type check alone: a
        // variant of 2 or a confidence of "high" fails the whole answer.
        identity.model = strictText(parsed, "model");
        (void)strictText(parsed, "variant");
        (void)json::numberOrNull(parsed, "confidence");
    }
    return identity;
}

std::optional<VazezResolved> VazezResolved::fromJson(const Json& answer) {
    // Values of different JSON types never compare equal here, so 1 is not taken for true. As this
    // comes first, a mistyped title throws only in an answer that is ok.
    if (memberOf(answer, "ok") != Json(true))
        return std::nullopt;
    VazezResolved resolved;
    resolved.title = strictText(answer, "title");
    resolved.imageUrl = strictText(answer, "image_url");
    // One non-empty value is enough, and the other is kept as it came, so it may be absent or an
    // empty string.
    const bool any = (resolved.title && !resolved.title->isEmpty()) ||
                     (resolved.imageUrl && !resolved.imageUrl->isEmpty());
    if (!any)
        return std::nullopt;
    return resolved;
}

QString vazezFrameDataUrl(const QByteArray& jpeg) {
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

std::optional<QString> vazezHint(const std::optional<QString>& hint) {
    if (!hint)
        return std::nullopt;
    const QString trimmed = hint->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The cut comes after trimming, so leading blanks use up none of the 160 units.
    return trimmed.left(kVazezHintLimit);
}

} // namespace dadav
