// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/best_in_show/best_in_show_records.h"

#include "data/record_reads.h"

#include <utility>

namespace dadav {

namespace {

// Wraps the server's contest rows in two read-only record types that keep the whole JSON object
// and convert a key each time its getter is called. Construction first goes through contestRow,
// which refuses anything but an object, then runs getters and discards their results, so a wrongly
// typed value they meet throws there. Both types share the helpers below, which turn an absent or
// null key into a default or an empty optional.
const QString kDefaultCategory = QStringLiteral("knife");

QString contestText(const Json& row, const char* key, const QString& fallback = {}) {
    return json::textOrNull(row, key).value_or(fallback);
}

// Blank text becomes no value, which lets ownerName() move on to its next choice. Only the test
// uses the trimmed copy: "  " gives nullopt, while " Kay " comes back with its spaces.
std::optional<QString> contestName(const Json& row, const char* key) {
    std::optional<QString> text = json::textOrNull(row, key);
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

std::int64_t contestVotes(const Json& row) {
    return records::truncatedWholeOrNull(row, "votes").value_or(0);
}

// Runs in the initializer lists, before the getters in the constructor bodies, so those can count
// on an object. `what` only opens the error text.
Json contestRow(Json row, const char* what) {
    if (!row.is_object())
        throw JsonFormatError("", std::string(what) + " must be an object.");
    return row;
}

} // namespace

// A getter for a new key needs a call here too, or a bad value under that key would throw only
// when it is first shown.
ContestEntry::ContestEntry(Json row)
    : m_row(contestRow(std::move(row), "A contest entry")) {
    (void)entryId();
    (void)knifeName();
    (void)category();
    (void)imageUrl();
    (void)votes();
    (void)myVote();
    (void)isMine();
}

QString ContestEntry::entryId() const {
    return contestText(m_row, "entry_id");
}
QString ContestEntry::knifeName() const {
    return contestText(m_row, "knife_name");
}
QString ContestEntry::category() const {
    return contestText(m_row, "category", kDefaultCategory);
}
QString ContestEntry::imageUrl() const {
    return contestText(m_row, "image_url");
}
std::int64_t ContestEntry::votes() const {
    return contestVotes(m_row);
}
bool ContestEntry::myVote() const {
    return records::flagOrNull(m_row, "my_vote").value_or(false);
}
bool ContestEntry::isMine() const {
    return records::flagOrNull(m_row, "is_mine").value_or(false);
}

ContestWinner::ContestWinner(Json row)
    : m_row(contestRow(std::move(row), "A contest winner")) {
    (void)weekStart();
    (void)knifeName();
    (void)category();
    (void)imageUrl();
    (void)votes();
    (void)ownerName();
}

QString ContestWinner::weekStart() const {
    return contestText(m_row, "week_start");
}
QString ContestWinner::knifeName() const {
    return contestText(m_row, "knife_name");
}
QString ContestWinner::category() const {
    return contestText(m_row, "category", kDefaultCategory);
}
QString ContestWinner::imageUrl() const {
    return contestText(m_row, "image_url");
}
std::int64_t ContestWinner::votes() const {
    return contestVotes(m_row);
}
std::optional<QString> ContestWinner::displayName() const {
    return contestName(m_row, "display_name");
}
std::optional<QString> ContestWinner::handle() const {
    return contestName(m_row, "handle");
}
QString ContestWinner::ownerName() const {
    if (std::optional<QString> name = displayName())
        return *name;
    if (std::optional<QString> at = handle())
        return u'@' + *at;
    return QStringLiteral("Collector");
}

} // namespace dadav
