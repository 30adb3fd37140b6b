// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/admin_giveaway.h"

#include "core/errors/errors.h"
#include "core/time/lenient_iso.h"

#include <QLocale>
#include <QRegularExpression>

namespace dadav {

namespace {

// The value under `key` of a side map; none when absent or null.
const Json* side(const Json& map, const std::optional<QString>& key) {
    // A map that is not an object counts as empty, so a caller may pass a null Json for a map it
    // does not have.
    if (!key || !map.is_object())
        return nullptr;
    // The result points into `map` and is good only as long as the map is. The constructor copies
    // what it needs before it returns.
    const Json* value = json::member(map, key->toStdString());
    return value && !value->is_null() ? value : nullptr;
}

// Goes through double, so a fraction is dropped toward zero: 12.9 gives 12. A number written as
// text, such as "3", throws instead of being converted.
std::int64_t cut(const Json& value, const char* what) {
    if (!value.is_number())
        throw JsonFormatError(what, "The value is not a number.");
    return static_cast<std::int64_t>(value.get<double>());
}

// Absence is normal and gives none, but a value of the wrong type is an error in the answer and
// throws.
std::optional<Json> sideObject(const Json* value, const char* what) {
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        throw JsonFormatError(what, "The value is not an object.");
    return *value;
}

} // namespace

// Without side maps the entry count stays 0 and the claim, channel and cost stay empty.
AdminGiveaway::AdminGiveaway(Json row)
    : Giveaway(std::move(row)) {}

AdminGiveaway::AdminGiveaway(Json row, const Json& counts, const Json& claims, const Json& costs,
                             const Json& youtube)
    : Giveaway(std::move(row)) {
    // Counts, claims and costs are keyed by the giveaway's own id, the channels by the winner's
    // user id. A row without a winner therefore never gets a channel.
    const std::optional<QString> ownId = textOrNull("id");
    if (const Json* count = side(counts, ownId))
        m_entryCount = cut(*count, "counts");
    m_winnerChannel = sideObject(side(youtube, winnerUserId()), "youtube");
    m_claim = sideObject(side(claims, ownId), "claims");
    if (const Json* cost = side(costs, ownId))
        m_costCents = cut(*cost, "costs");
}

std::optional<Timestamp> AdminGiveaway::instant(const char* key) const {
    const std::optional<QString> text = textOrNull(key);
    return text ? parseLenientIso(*text) : std::nullopt;
}

// Claiming and shipping follow each other: once claimed_at is set this turns false and canShip()
// can turn true. Cancellation or forfeit closes both.
bool AdminGiveaway::canClaim() const {
    return hasWinner() && !claimed() && !canceled() && !forfeited();
}

bool AdminGiveaway::canShip() const {
    return claimed() && !shipped() && !canceled() && !forfeited();
}

bool AdminGiveaway::canArchive(Timestamp now) const {
    if (canceled() || drawn())
        return true;
    const std::optional<Timestamp> ends = instant("ends_at");
    // An end equal to `now` already counts as reached here, while status() calls a giveaway ended
    // only after that instant. At exactly 12:00:00 it is archivable and still "Open".
    return ends && !(*ends > now);
}

// The first rule that holds wins. A row keeps its earlier stamps, so the later stages come first:
// a shipped giveaway usually has claimed_at as well and would otherwise read as claimed.
QString AdminGiveaway::status(Timestamp now) const {
    if (shipped())
        return QStringLiteral("Shipped");
    if (canceled())
        return QStringLiteral("Off (canceled)");
    if (forfeited())
        return QStringLiteral("Forfeited");
    if (claimed())
        return QStringLiteral("Claimed \u2014 ready for fulfillment");
    if (drawn())
        return hasWinner() ? QStringLiteral("Awaiting claim") : QStringLiteral("Closed (no entries)");
    // Tested before the start, so a past end wins even over a start in the future. A date that
    // cannot be read makes its rule fail and falls through to "Open".
    if (const std::optional<Timestamp> ends = instant("ends_at"); ends && *ends < now)
        return QStringLiteral("Ended \u2014 draw on stream");
    if (const std::optional<Timestamp> starts = instant("starts_at"); starts && *starts > now)
        return QStringLiteral("Upcoming");
    return QStringLiteral("Open");
}

QString adminGiveawayDate(const QDateTime& local) {
    // Qt's "a" is the lower-case marker; "A" gives the "PM" that en_US shows.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(local.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm A"));
}

QString adminGiveawayDate(const Json& value) {
    const std::optional<Timestamp> at =
        value.is_string() ? parseLenientIso(QString::fromStdString(value.get<std::string>())) : std::nullopt;
    if (!at)
        return QStringLiteral("\u2014");
    return adminGiveawayDate(at->toQDateTime());
}

std::optional<double> adminGiveawayMoney(const QString& text, bool allowZero) {
    if (text.isEmpty())
        return std::nullopt;
    // Digits are required on both sides of the point, so ".5" and "5." fail, as do signs, commas
    // and spaces. The caller has to trim.
    static const QRegularExpression shape(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
    if (!shape.match(text).hasMatch())
        throw FormatError(kAdminGiveawayMoneyError);
    const double value = text.toDouble();
    // The limit itself is allowed: 100000 passes and 100000.01 does not. Zero is judged by value,
    // so "0.00" is treated like "0".
    if (value > 100000 || value < 0 || (value == 0 && !allowZero))
        throw FormatError(kAdminGiveawayMoneyError);
    return value;
}

} // namespace dadav
