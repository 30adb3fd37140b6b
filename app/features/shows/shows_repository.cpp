// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_repository.h"

#include "core/api/api_client.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/time/zoned_time.h"
#include "data/record_reader.h"
#include "features/shows/shows_rules.h"

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Reads and writes shows and exhibitor listings. Reads, new shows and the member's own listings go
// to the backend's tables as queries, while changing or removing an existing show goes through the
// admin API. The JSON that comes back is turned into Show and ExhibitorListing records, and a
// malformed listing row fails the whole read. Methods that act for the member take the id from
// signedInMember, which throws when nobody is signed in.
const QString kShowsTable = QStringLiteral("shows");
const QString kListingsTable = QStringLiteral("exhibitor_listings");
constexpr int kSearchLimit = 10;
// The same minimum that ShowPickerSearch::setText applies to its field, so the two need to change
// together.
constexpr int kSearchMinimum = 2;

// A trimmed text, or null when it is absent or blank.
Json trimmedOrNull(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

} // namespace

// Anything but an array gives an empty list, not an error, while an exception from a single row
// passes on to the caller.
std::vector<Show> showsFromRows(const Json& rows) {
    std::vector<Show> shows;
    if (!rows.is_array())
        return shows;
    shows.reserve(rows.size());
    for (const Json& row : rows)
        shows.push_back(Show::fromJson(row));
    return shows;
}

std::vector<Show> showsFromText(const QByteArray& answer) {
    return showsFromRows(readJsonDocument(answer));
}

// Follows the rule of showsFromRows: a row that throws also discards the listings already read.
std::vector<ExhibitorListing> listingsFromRows(const Json& rows) {
    std::vector<ExhibitorListing> listings;
    if (!rows.is_array())
        return listings;
    listings.reserve(rows.size());
    for (const Json& row : rows)
        listings.push_back(ExhibitorListing::fromJson(row));
    return listings;
}

QString adminShowPath(const QString& id) {
    return QStringLiteral("/api/admin/shows/") + apiPathSegment(id, "Invalid show id.");
}

ShowsRepository::ShowsRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                 int pageRows)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_pageRows(pageRows) {}

std::optional<QString> ShowsRepository::viewerId() const {
    return signedInUserId(*m_backend);
}

// Callers use it before they send their query, so a signed-out member gets the StateError and no
// request goes out.
QString ShowsRepository::signedInMember() const {
    const std::optional<QString> member = viewerId();
    if (!member)
        throw StateError("Sign in to continue.");
    return *member;
}

LocalDate ShowsRepository::today() const {
    return localDateOf(m_backend->clock().nowUtc());
}

QCoro::Task<std::vector<Show>> ShowsRepository::browse(QString text) {
    auto query = m_backend->from(kShowsTable);
    query.select(kShowListColumns).filter(currentAndFutureShowsFilter(today()));
    // Without a condition from the text, the query returns every current and future show.
    if (const auto condition = showsTextFilter(text))
        query.filter(*condition);
    query.order(QStringLiteral("start_date"), {.ascending = true});
    // Read in pages of m_pageRows, so a cap on the rows of one answer does not cut the directory
    // short.
    const Json rows = co_await allPages(std::move(query), m_pageRows);
    co_return showsFromRows(rows);
}

QCoro::Task<std::vector<Show>> ShowsRepository::searchShows(QString text) {
    // Counted after trimming: " b " has one character and returns an empty list without a request.
    if (text.trimmed().size() < kSearchMinimum)
        co_return std::vector<Show>{};
    auto query = m_backend->from(kShowsTable);
    query.select(kShowListColumns).filter(currentAndFutureShowsFilter(today()));
    if (const auto condition = showsTextFilter(text))
        query.filter(*condition);
    // The order applies before the limit, so the ten shows kept are the matches that start first.
    query.order(QStringLiteral("start_date"), {.ascending = true}).limit(kSearchLimit);
    const QByteArray answer = co_await query.executeText();
    co_return showsFromText(answer);
}

QCoro::Task<Show> ShowsRepository::showDetail(QString id) {
    auto query = m_backend->from(kShowsTable);
    // single() demands exactly one row, so an unknown id is an error here; visibleShow uses
    // maybeSingle() for callers that can do without the show.
    query.select().eq(QStringLiteral("id"), id).single();
    const PostgrestResponse response = co_await query.execute();
    co_return Show::fromJson(response.data);
}

QCoro::Task<std::optional<Show>> ShowsRepository::visibleShow(QString id) {
    auto query = m_backend->from(kShowsTable);
    query.select().eq(QStringLiteral("id"), id).maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // No matching row arrives as null data, which is a valid answer here and must not reach
    // fromJson.
    if (response.data.is_null())
        co_return std::nullopt;
    co_return Show::fromJson(response.data);
}

QCoro::Task<Show> ShowsRepository::createShow(ShowDraft draft) {
    Json row = draft.toWrite();
    // Added here and not in toWrite(), which updateShow sends as well: an edit carries no creator,
    // so it cannot change who added the show.
    row["created_by"] = signedInMember().toStdString();
    auto query = m_backend->from(kShowsTable);
    // Selecting after the insert brings the stored row back, so the returned show includes what
    // the database filled in.
    query.insert(std::move(row)).select().single();
    const PostgrestResponse response = co_await query.execute();
    co_return Show::fromJson(response.data);
}

QCoro::Task<Show> ShowsRepository::updateShow(QString id, ShowDraft draft) {
    // Copied into the coroutine frame, because the call below gets only a reference and the
    // repository may go while the request is under way.
    const auto api = m_api;
    HttpRequest request = ApiClient::request(QByteArrayLiteral("PATCH"), adminShowPath(id), draft.toWrite());
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    const Json* show = json::member(answer, "show");
    // A successful answer is not enough: one without a "show" object throws here, before a Show
    // could be built from the wrong data.
    if (!show || !show->is_object())
        throw JsonFormatError("show", "the answer holds no show");
    co_return Show::fromJson(*show);
}

QCoro::Task<void> ShowsRepository::removeShow(QString id) {
    const auto api = m_api;
    HttpRequest request = ApiClient::request(QByteArrayLiteral("DELETE"), adminShowPath(id), Json::object());
    const Json answer = co_await ApiCall::json(*api, std::move(request));
    const Json* ok = json::member(answer, "ok");
    // The type is tested before get<bool>(), which would throw the JSON library's own error for a
    // text such as "yes". A missing, non-boolean or false "ok" thus ends in the same FormatError,
    // and ShowRemoval reports it as a failed removal.
    if (!ok || !ok->is_boolean() || !ok->get<bool>())
        throw FormatError(kShowRemovalNotConfirmed);
}

QCoro::Task<std::vector<ExhibitorListing>> ShowsRepository::listingsForShow(QString showId,
                                                                            std::optional<QString> viewerId) {
    auto query = m_backend->from(kListingsTable);
    query.select().eq(QStringLiteral("show_id"), showId);
    // The two conditions are joined by "or" on top of the show id: viewer u1 gets every approved
    // listing of the show, and also u1's own listings in whatever status.
    if (viewerId) {
        query.anyOf({PostgrestFilter::eq(QStringLiteral("status"), "approved"),
                     PostgrestFilter::eq(QStringLiteral("user_id"), *viewerId)});
    } else {
        query.eq(QStringLiteral("status"), "approved");
    }
    // The name settles the order between listings with the same booth number.
    query.order(QStringLiteral("booth_number"), {.ascending = true})
        .order(QStringLiteral("display_name"), {.ascending = true});
    const PostgrestResponse response = co_await query.execute();
    co_return listingsFromRows(response.data);
}

QCoro::Task<ExhibitorListing> ShowsRepository::listing(QString id) {
    auto query = m_backend->from(kListingsTable);
    // The member's id is part of the condition, so someone else's listing looks like a missing row
    // and single() fails for both.
    query.select().eq(QStringLiteral("id"), id).eq(QStringLiteral("user_id"), signedInMember()).single();
    const PostgrestResponse response = co_await query.execute();
    co_return ExhibitorListing::fromJson(response.data);
}

QCoro::Task<ExhibitorListing> ShowsRepository::createListing(QString showId, QString displayName,
                                                             std::optional<QString> boothNumber,
                                                             std::optional<QString> blurb,
                                                             std::optional<QString> linkUrl) {
    // The row carries no status, so the database sets it and the returned record tells which one.
    Json row = Json::object();
    row["show_id"] = showId.toStdString();
    row["user_id"] = signedInMember().toStdString();
    row["display_name"] = displayName.trimmed().toStdString();
    // Blank optional fields are stored as null, so a booth number of two spaces reads back the
    // same as none.
    row["booth_number"] = trimmedOrNull(boothNumber);
    row["blurb"] = trimmedOrNull(blurb);
    row["link_url"] = trimmedOrNull(linkUrl);
    auto query = m_backend->from(kListingsTable);
    query.insert(std::move(row)).select().single();
    const PostgrestResponse response = co_await query.execute();
    co_return ExhibitorListing::fromJson(response.data);
}

QCoro::Task<ExhibitorListing> ShowsRepository::updateListing(QString id, Json values) {
    auto query = m_backend->from(kListingsTable);
    // The values are written as they come, without the trimming of createListing, so the caller
    // must prepare them and choose the columns.
    query.update(std::move(values))
        .eq(QStringLiteral("id"), id)
        .eq(QStringLiteral("user_id"), signedInMember())
        .select()
        .single();
    const PostgrestResponse response = co_await query.execute();
    co_return ExhibitorListing::fromJson(response.data);
}

QCoro::Task<void> ShowsRepository::deleteListing(QString id) {
    auto query = m_backend->from(kListingsTable);
    // A delete that matches no row still succeeds, so an unknown id or another member's listing
    // removes nothing and raises no error.
    query.remove().eq(QStringLiteral("id"), id).eq(QStringLiteral("user_id"), signedInMember());
    (void)co_await query.execute();
}

QCoro::Task<std::vector<UpcomingShow>> ShowsRepository::upcomingWithExhibitors() {
    // Taken once, so both bounds below come from the same moment; the first and the last day both
    // belong to the window.
    const UpcomingWindow window = upcomingShowsWindow(m_backend->clock().nowUtc());
    auto showsQuery = m_backend->from(kShowsTable);
    showsQuery.select(kShowListColumns)
        .gte(QStringLiteral("start_date"), dateOnlyText(window.first))
        .lte(QStringLiteral("start_date"), dateOnlyText(window.last))
        .order(QStringLiteral("start_date"), {.ascending = true});
    const QByteArray showRows = co_await showsQuery.executeText();
    const std::vector<Show> shows = showsFromText(showRows);
    // Ends before the second query, which would otherwise ask for listings of an empty set of
    // shows.
    if (shows.empty())
        co_return std::vector<UpcomingShow>{};
    QList<QueryValue> ids;
    ids.reserve(static_cast<qsizetype>(shows.size()));
    for (const Show& show : shows)
        ids.push_back(show.id);
    auto countQuery = m_backend->from(kListingsTable);
    // One row per approved listing comes back, holding just the show id, since the rows are only
    // counted.
    countQuery.select(QStringLiteral("show_id"))
        .in(QStringLiteral("show_id"), ids)
        .eq(QStringLiteral("status"), "approved");
    // Paged too: a row cap on the counted listings would drop a show from the banner.
    const Json listingRows = co_await allPages(std::move(countQuery), m_pageRows);
    // The counts are matched to the shows read first, so a listing approved between the two
    // queries is still counted.
    co_return upcomingWithCounts(shows, listingCountsByShow(listingRows));
}

} // namespace dadav
