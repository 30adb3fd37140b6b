// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_history.h"

#include "core/backend/backend_client.h"
#include "core/backend/postgrest_filter.h"
#include "core/backend/session_providers.h"
#include "core/time/timestamp.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QRegularExpression>

namespace dadav {

namespace {

// The title, subtitle and value functions below read their keys from this list; a column left out
// here would silently look like a missing value there.
const QString kColumns =
    QStringLiteral("id,platform,raw_title,parsed_brand,parsed_model,bid_at_check,market_median,"
                   "market_low,market_high,market_n,retail_median,created_at");

// Gives a shared null for a missing key or a row that is no object, so callers need no checks. The
// reference otherwise points into row and is valid only as long as the row is.
const Json& rowMember(const Json& row, const char* key) {
    static const Json kNull;
    if (!row.is_object())
        return kNull;
    const auto it = row.find(key);
    return it == row.end() ? kNull : *it;
}

// Missing, null, non-text and empty values all become nullopt.
std::optional<QString> nonEmptyText(const Json& row, const char* key) {
    const Json& value = rowMember(row, key);
    if (!value.is_string() || value.get<std::string>().empty())
        return std::nullopt;
    return toQString(value.get<std::string>());
}

bool present(const Json& row, const char* key) {
    return !rowMember(row, key).is_null();
}

// A stored amount in the shared money format; a value that is no number is the dash.
QString amount(const Json& row, const char* key) {
    const Json& value = rowMember(row, key);
    if (value.is_number())
        return money(value.get<double>());
    if (value.is_string()) { // numeric columns may travel as text
        bool ok = false;
        // "150.5" is read as 150.5 in the C locale whatever the user's language; text that does
        // not parse falls through to the dash.
        const double parsed = toQString(value.get<std::string>()).toDouble(&ok);
        if (ok)
            return money(parsed);
    }
    return QStringLiteral("\u2014");
}

QCoro::Task<Json> noHistory() {
    co_return Json::array();
}

} // namespace

// has_value() is mixed in so that an absent before and an empty one hash differently. Queries that
// compare equal must hash equal, so only fields that take part in the comparison belong here.
size_t qHash(const VazezHistoryQuery& query, size_t seed) noexcept {
    return qHashMulti(seed, query.before.value_or(QString()), query.before.has_value(),
                      query.beforeId.value_or(QString()), query.platform, query.query);
}

// Pairs of label and filter value. The empty value means no platform filter, which is how
// fetchVazezHistory reads it.
const std::vector<std::pair<QString, QString>>& vazezHistoryPlatforms() {
    static const std::vector<std::pair<QString, QString>> platforms{
        {QStringLiteral("All platforms"), QString()},
        {QStringLiteral("Whatnot"), QStringLiteral("whatnot")},
        {QStringLiteral("eBay"), QStringLiteral("ebay")},
        {QStringLiteral("Mobile"), QStringLiteral("mobile")},
        {QStringLiteral("Desktop"), QStringLiteral("desktop")},
    };
    return platforms;
}

QString vazezSearchWords(const QString& query) {
    const QString trimmed = query.trimmed();
    // The limit counts code points and not UTF-16 units, so a cut never splits a surrogate pair.
    const QList<uint> points = trimmed.toUcs4();
    if (points.size() <= kVazezSearchLimit)
        return trimmed;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kVazezSearchLimit);
}

// Gives the normalised time of the page boundary, or nullopt, which makes the fetch start from the
// newest row. Both halves are required, because the time alone cannot order rows that share it,
// and both are checked here before they go into a filter.
std::optional<QString> vazezHistoryBoundary(const VazezHistoryQuery& query) {
    if (!query.before || !query.beforeId)
        return std::nullopt;
    static const QRegularExpression uuid(QStringLiteral("^[a-fA-F0-9-]{36}$"));
    if (!uuid.match(*query.beforeId).hasMatch())
        return std::nullopt;
    const std::optional<Timestamp> at = Timestamp::tryParse(query.before->toStdString());
    if (!at)
        return std::nullopt;
    return at->toIsoString();
}

// Copies the current query, so platform and search words carry over to the older page. With less
// than a full page of rows there is nothing older, and the query comes back unchanged.
VazezHistoryQuery vazezOlderPage(const VazezHistoryQuery& current, const Json& rows) {
    VazezHistoryQuery older = current;
    if (!rows.is_array() || rows.size() < static_cast<std::size_t>(kVazezHistoryPage))
        return older;
    // The last row of the page itself, not the extra one after it: with 51 rows this is index 49,
    // and the row at index 50 opens the next page.
    const Json& last = rows.at(kVazezHistoryPage - 1);
    older.before = nonEmptyText(last, "created_at");
    older.beforeId = nonEmptyText(last, "id");
    return older;
}

QString vazezHistoryTitle(const Json& row) {
    QStringList parts;
    // Either part may stand alone, so a row with only a brand gets no stray space.
    for (const char* key : {"parsed_brand", "parsed_model"})
        if (const auto part = nonEmptyText(row, key))
            parts << *part;
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    const Json& raw = rowMember(row, "raw_title");
    if (raw.is_string())
        return toQString(raw.get<std::string>());
    return vazez_history_text::kPriceCheck;
}

QString vazezHistorySubtitle(const Json& row) {
    const Json& platform = rowMember(row, "platform");
    const Json& created = rowMember(row, "created_at");
    // Keeps what stands before the "T": "2026-03-01T12:00:00+00:00" gives "2026-03-01". The day is
    // the one in the stored text, without conversion to local time.
    const QString date = created.is_string()
                             ? toQString(created.get<std::string>()).section(QLatin1Char('T'), 0, 0)
                             : QString();
    return (platform.is_string() ? toQString(platform.get<std::string>()) : QString()) +
           QStringLiteral(" \u00B7 ") + date;
}

QStringList vazezHistoryValues(const Json& row) {
    QStringList values;
    // The used price is always listed, as a dash when it is unknown; the entries after it appear
    // only when their value is there, and the range needs both of its ends.
    values << QStringLiteral("Used ") + amount(row, "market_median");
    if (present(row, "market_low") && present(row, "market_high"))
        values << QStringLiteral("Range ") + amount(row, "market_low") + QStringLiteral("\u2013") +
                      amount(row, "market_high");
    if (present(row, "retail_median"))
        values << QStringLiteral("New ") + amount(row, "retail_median");
    if (present(row, "bid_at_check"))
        values << QStringLiteral("Bid ") + amount(row, "bid_at_check");
    if (present(row, "market_n")) {
        const Json& n = rowMember(row, "market_n");
        // The 'g' format drops trailing zeros, so a count stored as 6.0 reads "6 comparables".
        values << (n.is_number() ? QString::number(n.get<double>(), 'g', 12) : toQString(n.dump())) +
                      QStringLiteral(" comparables");
    }
    return values;
}

// Builds and runs the read of one member's checks, newest first. The parameters are taken by value
// because they must live in the coroutine while it waits. PostgREST joins separate filters with
// "and", so search, platform and boundary each narrow the result further.
QCoro::Task<Json> fetchVazezHistory(std::shared_ptr<BackendClient> backend, QString memberId,
                                    VazezHistoryQuery query) {
    PostgrestQuery read = backend->from(QStringLiteral("live_checks"));
    read.select(kColumns).eq(QStringLiteral("user_id"), memberId);
    const QString words = vazezSearchWords(query.query);
    // Blank input adds no filter at all; otherwise the words may match in any of the three text
    // columns.
    if (!words.isEmpty()) {
        // The builder quotes each pattern inside the group; the pattern itself is only made literal.
        const QString pattern = regexLiteral(words);
        read.anyOf({PostgrestFilter::imatch(QStringLiteral("raw_title"), pattern),
                    PostgrestFilter::imatch(QStringLiteral("parsed_brand"), pattern),
                    PostgrestFilter::imatch(QStringLiteral("parsed_model"), pattern)});
    }
    // Live checks made on a phone are stored under their own platform name, so the mobile choice
    // has to ask for both.
    if (query.platform == QStringLiteral("mobile"))
        read.in(QStringLiteral("platform"), {QStringLiteral("mobile"), QStringLiteral("mobile-live")});
    else if (!query.platform.isEmpty())
        read.eq(QStringLiteral("platform"), query.platform);
    // Takes rows that are strictly older, or equally old with a smaller id. Without the second
    // half, a row sharing the boundary's time would be lost between two pages.
    if (const std::optional<QString> boundary = vazezHistoryBoundary(query))
        read.anyOf({PostgrestFilter::lt(QStringLiteral("created_at"), *boundary),
                    PostgrestFilter::allOf({PostgrestFilter::eq(QStringLiteral("created_at"), *boundary),
                                            PostgrestFilter::lt(QStringLiteral("id"), *query.beforeId)})});
    // The sort must use the same two columns in the same direction as the boundary above, or pages
    // would overlap or leave gaps.
    read.order(QStringLiteral("created_at"), {.ascending = false})
        .order(QStringLiteral("id"), {.ascending = false});
    // One row beyond the page tells the caller whether an older page exists without a separate
    // count.
    read.limit(kVazezHistoryPage + 1);
    auto running = read.execute();
    Json rows = (co_await std::move(running)).data;
    // An answer that is no list is raised as an error, so it cannot pass for an empty history.
    if (!rows.is_array())
        throw JsonFormatError("", "expected a list of rows");
    co_return rows;
}

// Keeps one result per query. Watching the member id makes the list load again when another member
// signs in, and without a member it is an empty list with no request sent.
const FutureProviderFamily<Json, VazezHistoryQuery> vazezHistoryProvider(
    [](Ref& ref, const VazezHistoryQuery& query) -> QCoro::Task<Json> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        if (!member)
            return noHistory();
        return fetchVazezHistory(ref.watch(supabaseProvider), *member, query);
    },
    {.name = "vazezHistoryProvider", .autoDispose = true});

const Provider<std::optional<QString>>
    vazezHistoryMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                               {.name = "vazezHistoryMemberProvider"});

} // namespace dadav
