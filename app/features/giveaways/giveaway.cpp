// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/giveaway.h"

#include "core/time/timestamp.h"
#include "core/time/zoned_time.h"

#include <QDateTime>
#include <QLocale>

namespace dadav {

// The check reads `m_row` because `row` has already been moved from. Refusing other shapes here
// lets the accessors look up keys without checking the row again.
Giveaway::Giveaway(Json row)
    : m_row(std::move(row)) {
    if (!m_row.is_object())
        throw JsonFormatError("", "A giveaway row must be an object.");
}

std::optional<QString> Giveaway::textOrNull(const char* key) const {
    return json::textOrNull(m_row, key);
}

// Looks only at presence, never at the type, so even a false or a number counts as set and nothing
// is thrown.
bool Giveaway::isSet(const char* key) const {
    const Json* value = json::member(m_row, key);
    return value && !value->is_null();
}

QString Giveaway::id() const {
    return textOrNull("id").value_or(QString());
}
QString Giveaway::title() const {
    return textOrNull("title").value_or(QString());
}
QString Giveaway::prize() const {
    return textOrNull("prize").value_or(QString());
}
std::optional<double> Giveaway::prizeValueUsd() const {
    return json::numberOrNull(m_row, "prize_value_usd");
}
std::optional<QString> Giveaway::imageUrl() const {
    return textOrNull("image_url");
}
std::optional<QString> Giveaway::endsAt() const {
    return textOrNull("ends_at");
}
std::optional<QString> Giveaway::winnerName() const {
    return textOrNull("winner_name");
}
std::optional<QString> Giveaway::winnerDrawnAt() const {
    return textOrNull("winner_drawn_at");
}

// Reads the member directly instead of through textOrNull, so a mode that is not text gives false
// where textOrNull would throw.
bool Giveaway::hostConfirmed() const {
    const Json* mode = json::member(m_row, "winner_confirmation_mode");
    return mode && mode->is_string() && mode->get<std::string>() == "creator_presence";
}

// Unlike endsAt(), this does not throw on a value of the wrong type: the label is simply empty, as
// it is for text that does not parse as a time.
QString Giveaway::endsLabel() const {
    const Json* ends = json::member(m_row, "ends_at");
    if (!ends || !ends->is_string())
        return {};
    const std::optional<Timestamp> instant = Timestamp::tryParse(ends->get<std::string>());
    if (!instant)
        return {};
    return usCentralLabel(*instant, QStringLiteral("MMMM d, h:mm AP"));
}

// With the pattern "MMMM d, h:mm AP", 2026-03-15T00:00Z becomes "March 14, 7:00 PM CT". The suffix
// is the same in standard and daylight time.
QString usCentralLabel(Timestamp instant, const QString& pattern) {
    // The shifted instant's UTC fields are the Central wall time.
    const QDateTime wall = usCentral(instant).toQDateTime().toUTC();
    // A fixed locale keeps month names and AM/PM in English whatever the system language; being
    // static, it is built once.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(wall, pattern) + QStringLiteral(" CT");
}

// The base constructor runs first, so a claim that is not an object throws before the owner is
// stored.
GiveawayClaim::GiveawayClaim(Json claim, QString ownerId)
    : Giveaway(std::move(claim))
    , m_ownerId(std::move(ownerId)) {}

QString GiveawayClaim::token() const {
    return textOrNull("token").value_or(QString());
}

// Entries whose value is not text are skipped without an error: {"city":"Austin","zip":7} gives
// only the city. The map orders the fields by key, not as received.
QMap<QString, QString> GiveawayClaim::shipping() const {
    QMap<QString, QString> out;
    const Json* fields = json::member(row(), "shipping");
    if (!fields || fields->is_null())
        return out;
    if (!fields->is_object())
        throw JsonFormatError("shipping", "A claim's shipping must be an object.");
    for (auto it = fields->begin(); it != fields->end(); ++it) {
        if (it.value().is_string())
            out.insert(QString::fromStdString(it.key()),
                       QString::fromStdString(it.value().get<std::string>()));
    }
    return out;
}

std::optional<QString> GiveawayClaim::tracking() const {
    return textOrNull("tracking");
}
bool GiveawayClaim::claimed() const {
    return isSet("claimed_at");
}
bool GiveawayClaim::shipped() const {
    return isSet("shipped_at");
}
// claimed() and shipped() do not consult this. A claim with both `claimed_at` and `forfeited_at`
// answers true to claimed() as well, so callers must ask here first.
bool GiveawayClaim::unavailable() const {
    return isSet("forfeited_at") || isSet("canceled_at");
}

// Reasons are matched exactly, including case. A missing reason becomes empty text and, like an
// unknown one, falls through to the general sentence at the end.
QString giveawayEntryError(const std::optional<QString>& reason) {
    const QString r = reason.value_or(QString());
    if (r == u"closed")
        return QStringLiteral("This giveaway has closed.");
    if (r == u"not_signed_in")
        return QStringLiteral("Please sign in again to enter this giveaway.");
    if (r == u"not_eligible")
        return QStringLiteral("This account is not eligible to enter this giveaway.");
    if (r == u"no_profile")
        return QStringLiteral("Please finish setting up your DADAV profile, then try again.");
    if (r == u"app_only")
        return QStringLiteral("Please enter from the DADAV app.");
    if (r == u"app_required" || r == u"app_registration_failed")
        return QStringLiteral("We could not verify this app. Check your connection and try again. If this "
                              "continues, update DADAV and sign in again.");
    return QStringLiteral("Couldn't enter — please try again.");
}

} // namespace dadav
