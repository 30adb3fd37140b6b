// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/creator_giveaways_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/async/all_of.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/backend/storage_bucket.h"
#include "core/errors/errors.h"
#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "core/state/provider_container.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <cmath>
#include <utility>

namespace dadav {

namespace {

// Reads and changes hosted giveaways over two routes: tables and database functions through the
// backend client, and posting, deleting and messaging through the API client. Answers are checked
// for shape and turned into CreatorGiveaway values or returned as JSON, whose refusal reasons the
// caller has to read. The providers at the end load the rows first, then the counts and the
// viewer's own entries side by side, and pass the lot to the compose functions. They watch the
// current user, so a change of user loads everything again.
const QString kCreatorGiveawaysTable = QStringLiteral("creator_giveaways");
const QString kCreatorGiveawayEntriesTable = QStringLiteral("creator_giveaway_entries");
const QString kCounterpartPath = QStringLiteral("/api/conversations/from-listing");

// Takes the array by value so that rows can be moved out of it. The constructor throws on a
// malformed row, so one bad row fails the whole list.
std::vector<CreatorGiveaway> creatorGiveawaysOf(Json rows) {
    if (!rows.is_array())
        throw JsonFormatError("", "Hosted giveaways must come as a list.");
    std::vector<CreatorGiveaway> out;
    out.reserve(rows.size());
    for (Json& row : rows)
        out.emplace_back(std::move(row));
    return out;
}

// The nested braces make an object with one key, since nlohmann reads a list of string-led pairs
// as an object.
Json idParams(const QString& id) {
    return Json{{"p_id", toStdString(id)}};
}

} // namespace

CreatorGiveawaysRepository::CreatorGiveawaysRepository(std::shared_ptr<BackendClient> backend,
                                                       std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

// Asked anew on each call and never stored, so it follows a sign-in or sign-out.
std::optional<QString> CreatorGiveawaysRepository::viewerId() const {
    return signedInUserId(*m_backend);
}

namespace {

// The result goes out through a pointer because allOf takes tasks without a value. The target must
// outlive the task; the query is taken by value so that it lives in the coroutine's own frame.
QCoro::Task<void> readRows(PostgrestQuery query, Json* out) {
    *out = (co_await query.execute()).data;
}

} // namespace

QCoro::Task<std::vector<CreatorGiveaway>> CreatorGiveawaysRepository::browse() {
    // This query has no limit. Besides active giveaways it brings external ones whose draw time
    // has passed, as those have no winner recorded; composing the lists later moves them to the
    // past.
    auto open = m_backend->from(kCreatorGiveawaysTable)
                    .select(kCreatorGiveawayColumns)
                    .isNull(QStringLiteral("winner_drawn_at"));
    open.order(QStringLiteral("draws_at"), {.ascending = false});
    auto drawn = m_backend->from(kCreatorGiveawaysTable)
                     .select(kCreatorGiveawayColumns)
                     .isNotNull(QStringLiteral("winner_drawn_at"));
    // Newest first has to go with the limit, or the cut would keep an arbitrary part of the
    // history.
    drawn.order(QStringLiteral("winner_drawn_at"), {.ascending = false}).limit(kCreatorGiveawayPastLimit);
    // Both targets stand before the tasks and stay alive in this frame until allOf has finished,
    // as the tasks write through their addresses.
    Json openRows;
    Json drawnRows;
    std::vector<QCoro::Task<void>> reads;
    reads.push_back(readRows(std::move(open), &openRows));
    reads.push_back(readRows(std::move(drawn), &drawnRows));
    co_await allOf(std::move(reads));
    std::vector<CreatorGiveaway> all = creatorGiveawaysOf(std::move(openRows));
    std::vector<CreatorGiveaway> past = creatorGiveawaysOf(std::move(drawnRows));
    // Undrawn rows come first and keep the server's order, which the composed active list shows
    // without sorting again.
    all.insert(all.end(), std::make_move_iterator(past.begin()), std::make_move_iterator(past.end()));
    co_return all;
}

// Asks for a single row, so an id that no longer exists ends in an exception and not in an empty
// giveaway.
QCoro::Task<CreatorGiveaway> CreatorGiveawaysRepository::byId(QString id) {
    auto query =
        m_backend->from(kCreatorGiveawaysTable).select(kCreatorGiveawayColumns).eq(QStringLiteral("id"), id);
    query.single();
    const PostgrestResponse response = co_await query.execute();
    co_return CreatorGiveaway(response.data);
}

QCoro::Task<QHash<QString, int>> CreatorGiveawaysRepository::entryCounts(QStringList ids) {
    QHash<QString, int> counts;
    // Nothing to count, so no request is sent.
    if (ids.isEmpty())
        co_return counts;
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(toStdString(id));
    Json params = Json::object();
    params["p_ids"] = std::move(list);
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("creator_giveaway_entry_counts"), params).execute();
    if (!response.data.is_array())
        throw JsonFormatError("", "Entry counts must come as a list.");
    counts.reserve(static_cast<qsizetype>(response.data.size()));
    for (const Json& row : response.data) {
        const double entries = json::number(row, "entries");
        // The number arrives as a double and loses its fraction, so 3.9 would become 3. An id the
        // server does not return is simply absent from the map, which lets composing fall back to
        // the row's total.
        counts.insert(json::text(row, "giveaway_id"), static_cast<int>(std::trunc(entries)));
    }
    co_return counts;
}

QCoro::Task<QSet<QString>> CreatorGiveawaysRepository::myEntries() {
    QSet<QString> mine;
    const std::optional<QString> member = viewerId();
    // Signed out means no entries, without a request; there would be no id to filter by.
    if (!member)
        co_return mine;
    const PostgrestResponse response = co_await m_backend->from(kCreatorGiveawayEntriesTable)
                                           .select(QStringLiteral("giveaway_id"))
                                           .eq(QStringLiteral("user_id"), *member)
                                           .execute();
    if (!response.data.is_array())
        throw JsonFormatError("", "Entries must come as a list.");
    for (const Json& row : response.data)
        mine.insert(json::text(row, "giveaway_id"));
    co_return mine;
}

// Common path of the functions that answer with an object. It checks the shape and nothing else: a
// refusal such as {"ok":false,"reason":"closed"} is returned as an ordinary value, so callers must
// read it. Both parameters are taken by value because the coroutine uses them across a suspension.
QCoro::Task<Json> CreatorGiveawaysRepository::action(QString function, Json params) {
    const PostgrestResponse response = co_await m_backend->rpc(function, params).execute();
    if (!response.data.is_object())
        throw JsonFormatError("", "The giveaway's answer must be an object.");
    co_return response.data;
}

QCoro::Task<Json> CreatorGiveawaysRepository::enter(QString id) {
    co_return co_await action(QStringLiteral("enter_creator_giveaway"), idParams(id));
}

// With redraw false this picks the first candidate; with true it replaces a candidate not yet
// confirmed. Replacing a confirmed winner is the job of redrawWinner.
QCoro::Task<Json> CreatorGiveawaysRepository::draw(QString id, bool redraw) {
    Json params = idParams(id);
    params["p_redraw"] = redraw;
    co_return co_await action(QStringLiteral("draw_creator_giveaway"), std::move(params));
}

// Turns the current candidate into the winner, which also ends the draw in progress.
QCoro::Task<Json> CreatorGiveawaysRepository::confirm(QString id) {
    co_return co_await action(QStringLiteral("confirm_creator_giveaway_winner"), idParams(id));
}

QCoro::Task<Json> CreatorGiveawaysRepository::redrawWinner(QString id) {
    co_return co_await action(QStringLiteral("redraw_creator_giveaway_winner"), idParams(id));
}

// Does not go through action(), which would throw on null: here an answer that is not an object
// means there is no candidate this viewer may see.
QCoro::Task<std::optional<Json>> CreatorGiveawaysRepository::candidate(QString id) {
    const Json params = idParams(id);
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("creator_giveaway_candidate"), params).execute();
    if (!response.data.is_object())
        co_return std::nullopt;
    co_return response.data;
}

QCoro::Task<Json> CreatorGiveawaysRepository::claim(QString id) {
    co_return co_await action(QStringLiteral("claim_creator_giveaway"), idParams(id));
}

QCoro::Task<CreatorGiveaway> CreatorGiveawaysRepository::post(CreatorGiveawayDraft draft) {
    HttpRequest request = ApiClient::request("POST", kCreatorGiveawaysPath, draft.toJson());
    const Json reply = co_await ApiCall::json(*m_api, std::move(request));
    // Points into reply, so reply has to stay alive until the giveaway has been built from it. The
    // object check comes first because the answer might be an array or plain text.
    const Json* giveaway = reply.is_object() ? json::member(reply, "giveaway") : nullptr;
    if (!giveaway || !giveaway->is_object())
        throw JsonFormatError("giveaway", "The posted giveaway is missing from the answer.");
    co_return CreatorGiveaway(*giveaway);
}

QCoro::Task<void> CreatorGiveawaysRepository::remove(QString id) {
    HttpRequest request = ApiClient::request("DELETE", kCreatorGiveawaysPath);
    // The id is percent-encoded before it joins the query, so a&b is sent as a%26b and cannot
    // start a second parameter.
    request.url.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                         QUrl::StrictMode);
    (void)co_await ApiCall::json(*m_api, std::move(request));
}

QCoro::Task<QString> CreatorGiveawaysRepository::uploadImage(QByteArray bytes, QString ext) {
    // Never a "null/giveaways/..." path: storage keys its owner rule on the first segment.
    const std::optional<QString> member = viewerId();
    if (!member)
        throw FormatError(kCreatorGiveawaySignInToUpload);
    // The time in microseconds names the file: member u1 at one second past the epoch gives
    // u1/giveaways/1000000.png. Later uploads by the same member therefore get new paths.
    const QString path =
        QStringLiteral("%1/giveaways/%2.%3").arg(*member).arg(m_backend->clock().nowUtc().micros()).arg(ext);
    StorageBucket bucket = m_backend->storage(kCreatorGiveawayPhotoBucket);
    UploadOptions options;
    // Only the exact lower-case png is labelled as PNG; any other extension is sent as JPEG, so
    // callers should pass one of these two formats.
    options.contentType = ext == u"png" ? QByteArray("image/png") : QByteArray("image/jpeg");
    // 365 days of 86,400 seconds. Such a long time suits these files because a new photo gets a
    // new address and does not replace an old one.
    options.cacheControl = QStringLiteral("31536000");
    (void)co_await bucket.upload(path, std::move(bytes), std::move(options));
    co_return bucket.publicUrl(path).toString();
}

// The request names the giveaway and not the recipient: the server works out the other side from
// who is calling. Host and winner get the same conversation id back.
QCoro::Task<QString> CreatorGiveawaysRepository::messageCounterpart(QString id, QString body) {
    Json message = Json::object();
    message["giveaway_id"] = toStdString(id);
    message["body"] = toStdString(body);
    HttpRequest request = ApiClient::request("POST", kCounterpartPath, std::move(message));
    const Json reply = co_await ApiCall::json(*m_api, std::move(request));
    const Json* conversation = reply.is_object() ? json::member(reply, "id") : nullptr;
    if (!conversation || !conversation->is_string())
        throw JsonFormatError("id", "The conversation is missing from the answer.");
    co_return toQString(conversation->get<std::string>());
}

const Provider<std::shared_ptr<CreatorGiveawaysRepository>> creatorGiveawaysRepositoryProvider(
    [](Ref& ref) {
        // Both clients are watched, so a new one leads to a new repository, and with it to a
        // reload of the providers that watch this one.
        return std::make_shared<CreatorGiveawaysRepository>(ref.watch(supabaseProvider),
                                                            ref.watch(apiClientProvider));
    },
    {.name = "creatorGiveawaysRepositoryProvider"});

QCoro::Task<QByteArray> creatorGiveawayPhotoBytes(ProviderContainer& container, QString url) {
    // The local pointer keeps the client alive for the whole download, whatever happens to the
    // container's own copy.
    const std::shared_ptr<HttpClient> client = container.read(imageHttpClientProvider);
    co_return co_await downloadImageBytes(*client, QUrl(url, QUrl::StrictMode));
}

// Returns a reference into the backend client, whose temporary pointer is gone after this line.
// Use it while the container still holds that client and do not keep it.
Clock& creatorGiveawaysClock(ProviderContainer& container) {
    return container.read(supabaseProvider)->clock();
}

namespace {

// The shared pointer is taken by value so that the repository stays alive while the task is
// suspended.
QCoro::Task<void> readCounts(std::shared_ptr<CreatorGiveawaysRepository> repository, QStringList ids,
                             QHash<QString, int>* out) {
    *out = co_await repository->entryCounts(std::move(ids));
}

QCoro::Task<void> readMine(std::shared_ptr<CreatorGiveawaysRepository> repository, QSet<QString>* out) {
    *out = co_await repository->myEntries();
}

QCoro::Task<CreatorGiveawayBrowse>
loadCreatorGiveawayBrowse(std::shared_ptr<CreatorGiveawaysRepository> repository,
                          std::shared_ptr<BackendClient> backend) {
    // Has to finish first, because the rows decide which ids are counted.
    std::vector<CreatorGiveaway> all = co_await repository->browse();
    QHash<QString, int> counts;
    QSet<QString> mine;
    std::vector<QCoro::Task<void>> reads;
    reads.push_back(readCounts(repository, countedCreatorGiveawayIds(all), &counts));
    reads.push_back(readMine(repository, &mine));
    co_await allOf(std::move(reads));
    // The time is read after the loading, so a draw that falls due during the requests is already
    // treated as due.
    co_return composeCreatorGiveawayBrowse(std::move(all), std::move(counts), std::move(mine),
                                           repository->viewerId(), backend->clock().nowUtc());
}

QCoro::Task<CreatorGiveawayDetail>
loadCreatorGiveawayDetail(std::shared_ptr<CreatorGiveawaysRepository> repository, QString id) {
    CreatorGiveaway giveaway = co_await repository->byId(id);
    QHash<QString, int> counts;
    QSet<QString> mine;
    std::vector<QCoro::Task<void>> reads;
    // Asked for external giveaways too; a missing count becomes the row's total or zero when
    // composed.
    reads.push_back(readCounts(repository, QStringList{id}, &counts));
    reads.push_back(readMine(repository, &mine));
    co_await allOf(std::move(reads));
    std::optional<Json> candidate;
    // Spares a request when no draw is running or nobody is signed in. Whether this viewer may see
    // the candidate is left to the server, which answers others with nothing.
    if (giveaway.drawInProgress() && repository->viewerId())
        candidate = co_await repository->candidate(id);
    co_return composeCreatorGiveawayDetail(std::move(giveaway), counts, mine, std::move(candidate));
}

} // namespace

// The watched user is thrown away: watching alone makes the provider run again when the account
// changes, so one member's entries are not shown to the next.
const FutureProvider<CreatorGiveawayBrowse> creatorGiveawaysBrowseProvider(
    [](Ref& ref) -> QCoro::Task<CreatorGiveawayBrowse> {
        (void)ref.watch(currentUserProvider);
        // The backend needs no watch of its own, since the repository provider already watches it.
        return loadCreatorGiveawayBrowse(ref.watch(creatorGiveawaysRepositoryProvider),
                                         ref.read(supabaseProvider));
    },
    {.name = "creatorGiveawaysBrowseProvider"});

// Keeps one result per giveaway id. The user is watched for the same reason as above, as both the
// entered flag and the candidate depend on the viewer.
const FutureProviderFamily<CreatorGiveawayDetail, QString> creatorGiveawayDetailProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<CreatorGiveawayDetail> {
        (void)ref.watch(currentUserProvider);
        return loadCreatorGiveawayDetail(ref.watch(creatorGiveawaysRepositoryProvider), id);
    },
    {.name = "creatorGiveawayDetailProvider"});

} // namespace dadav
