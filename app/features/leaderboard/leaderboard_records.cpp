// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/leaderboard/leaderboard_records.h"

#include "core/config/app_config.h"
#include "data/record_reads.h"

#include <utility>

namespace dadav {

namespace {

// Wraps the JSON rows of a leaderboard in views that look a key up in the stored row at each call
// and keep no parsed value beside it. Both constructors pass the row through the object check,
// then call accessors and drop the results, so that a value of the wrong type throws while the
// rows are being built. Names go through a helper that turns blank text into none, and the avatar
// is settled from its address, its source and the e-mail hash together.
Json leaderboardRow(Json row, const char* what) {
    if (!row.is_object())
        throw JsonFormatError("", std::string(what) + " must be an object.");
    return row;
}

// An absent or null key gives 0, while a value of the wrong type still throws: 3.9 reads as 3, but
// the text "1" fails.
std::int64_t leaderboardWhole(const Json& row, const char* key) {
    return records::truncatedWholeOrNull(row, key).value_or(0);
}

// Trimming only decides whether the text is blank; text that passes is returned with its outer
// spaces intact.
std::optional<QString> leaderboardName(const Json& row, const char* key) {
    std::optional<QString> text = json::textOrNull(row, key);
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

LeaderboardEntry::LeaderboardEntry(Json row)
    : m_row(leaderboardRow(std::move(row), "A leaderboard row")) {
    (void)rank();
    (void)total();
    (void)metric();
    (void)itemCount();
    (void)name();
    (void)avatarUrl();
    (void)avatarSource();
    (void)emailHash();
}

std::int64_t LeaderboardEntry::rank() const {
    return leaderboardWhole(m_row, "rank");
}
std::optional<std::int64_t> LeaderboardEntry::total() const {
    return records::truncatedWholeOrNull(m_row, "total");
}
double LeaderboardEntry::metric() const {
    // Both are read, so that a malformed score fails even where a metric is sent.
    const std::optional<double> score = json::numberOrNull(m_row, "score");
    return json::numberOrNull(m_row, "metric").value_or(score.value_or(0.0));
}
std::int64_t LeaderboardEntry::itemCount() const {
    return leaderboardWhole(m_row, "item_count");
}
std::optional<QString> LeaderboardEntry::handle() const {
    return leaderboardName(m_row, "handle");
}
std::optional<QString> LeaderboardEntry::displayName() const {
    return leaderboardName(m_row, "display_name");
}
QString LeaderboardEntry::name() const {
    if (std::optional<QString> name = displayName())
        return *name;
    if (std::optional<QString> at = handle())
        return u'@' + *at;
    return QStringLiteral("Collector");
}
std::optional<QString> LeaderboardEntry::avatarUrl() const {
    return json::textOrNull(m_row, "avatar_url");
}
std::optional<QString> LeaderboardEntry::avatarSource() const {
    return json::textOrNull(m_row, "avatar_source");
}
std::optional<QString> LeaderboardEntry::emailHash() const {
    return json::textOrNull(m_row, "email_hash");
}

std::optional<QString> LeaderboardEntry::avatarResolved() const {
    // Read once, at the first call in the process; later calls reuse that address even if the
    // configuration has changed since.
    static const QString gravatar = AppConfig::current().gravatarUrl;
    return avatarResolved(gravatar);
}

std::optional<QString> LeaderboardEntry::avatarResolved(const QString& gravatarBase) const {
    const std::optional<QString> url = avatarUrl();
    // An upload wins only when its address is there. Otherwise a non-empty hash comes before the
    // address, so a "gravatar" row with an old picture address still shows the identicon.
    if (avatarSource() == u"upload" && url)
        return url;
    if (const std::optional<QString> hash = emailHash(); hash && !hash->isEmpty())
        return identiconAddress(gravatarBase, *hash, 96);
    return url;
}

LeaderboardStanding::LeaderboardStanding(Json row)
    : m_row(leaderboardRow(std::move(row), "A leaderboard standing")) {
    (void)rank();
    (void)total();
    (void)metric();
    (void)score();
    (void)itemCount();
}

std::int64_t LeaderboardStanding::rank() const {
    return leaderboardWhole(m_row, "rank");
}
// A missing total becomes 0 here, where an entry keeps it as none; leaderboardTierLabel answers
// "Ranked" to both.
std::int64_t LeaderboardStanding::total() const {
    return leaderboardWhole(m_row, "total");
}
// Unlike an entry's metric, this does not fall back to the score, so a caller can tell an absent
// value from 0.
std::optional<double> LeaderboardStanding::metric() const {
    return json::numberOrNull(m_row, "metric");
}
std::optional<double> LeaderboardStanding::score() const {
    return json::numberOrNull(m_row, "score");
}
std::optional<std::int64_t> LeaderboardStanding::itemCount() const {
    return records::truncatedWholeOrNull(m_row, "item_count");
}

} // namespace dadav
