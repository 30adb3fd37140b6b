// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creators_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

namespace dadav {

// Supplies the creators screens with the YouTube connection, the feed, the repository and the
// current viewer. The providers that depend on the member watch currentUserIdProvider, so a change
// of sign-in makes them work out their value again. The feed comes from four reads in a row: the
// follows give the channel ids and alert kinds that the other three filter by, and
// creatorFeedFromRows joins the results. Changes go the other way, through the repository, which
// is rebuilt when the API client changes.
const FutureProvider<std::optional<Json>> youtubeConnectionProvider(
    [](Ref& ref) -> QCoro::Task<std::optional<Json>> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        const std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        if (!member)
            co_return std::nullopt;
        Json answer = co_await ApiCall::json(
            *api, ApiClient::request("GET", QStringLiteral("/api/youtube/status"), {}, *member));
        // An answer about another viewer (a stale or shared session on the server) is no answer.
        const auto viewer = answer.is_object() ? answer.find("viewer_id") : answer.end();
        // The order matters: a non-object answer has already become end(), and the string test
        // must precede get, which throws on another type. The comparison uses the member the
        // request was made for, even if the sign-in changed meanwhile.
        if (viewer == answer.end() || !viewer->is_string() ||
            QString::fromStdString(viewer->get<std::string>()) != *member)
            co_return std::nullopt;
        co_return answer;
    },
    {.name = "youtubeConnectionProvider", .autoDispose = true});

namespace {

const QString kFollows = QStringLiteral("creator_follows");
const QString kPrefs = QStringLiteral("notification_prefs");
const QString kChannels = QStringLiteral("creator_channels");
const QString kVideos = QStringLiteral("creator_videos");
// Must not exceed the server's own row limit: a page cut short there would look like the last one.
constexpr int kPrefsPage = 500;

// Turns an answer that is not an array into no rows, so callers can loop without a check; a failed
// query still throws. The query is taken by value to stay alive across the wait.
QCoro::Task<Json> rowsOf(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.is_array() ? response.data : Json::array();
}

// Gives the provider's plain lambda a task to return when it has nothing to load.
QCoro::Task<CreatorFeed> noFeed() {
    co_return CreatorFeed{};
}

} // namespace

QCoro::Task<CreatorFeed> loadCreatorFeed(std::shared_ptr<BackendClient> backend, QString member) {
    const Json follows = co_await rowsOf(
        backend->from(kFollows).select(QStringLiteral("*")).eq(QStringLiteral("user_id"), member));
    QList<QueryValue> ids;
    // One general kind plus one per followed channel: following UCa and UCb asks for
    // creator_video, creator_channel:UCa and creator_channel:UCb.
    QList<QueryValue> kinds{QStringLiteral("creator_video")};
    for (const Json& follow : follows) {
        const Json* id = json::member(follow, "channel_id");
        if (!id || !id->is_string())
            continue;
        const QString channel = QString::fromStdString(id->get<std::string>());
        ids.append(channel);
        kinds.append(QString(QStringLiteral("creator_channel:") + channel));
    }
    // Without follows the remaining three reads are skipped.
    if (ids.isEmpty())
        co_return CreatorFeed{};

    std::vector<QString> disabled;
    // Reads pages until one comes back short. With 1200 rows the offsets are 0, 500 and 1000, and
    // the third page of 200 ends the loop; with exactly 500 a second, empty page ends it.
    for (std::int64_t offset = 0;; offset += kPrefsPage) {
        auto query = backend->from(kPrefs)
                         .select(QStringLiteral("kind"))
                         .eq(QStringLiteral("user_id"), member)
                         .eq(QStringLiteral("enabled"), false)
                         .in(QStringLiteral("kind"), kinds);
        // A fixed order keeps rows from repeating or going missing between pages. The range
        // includes both ends, hence the minus one: 0 to 499, then 500 to 999.
        query.order(QStringLiteral("kind"), {.ascending = false}).range(offset, offset + kPrefsPage - 1);
        const Json page = co_await rowsOf(query);
        for (const Json& row : page) {
            if (const std::optional<QString> kind = json::textOrNull(row, "kind"))
                disabled.push_back(*kind);
        }
        if (page.size() < static_cast<std::size_t>(kPrefsPage))
            break;
    }

    // This sort is what shows while the member has set no order of their own: default channels by
    // rank, then the rest by age.
    auto channels = backend->from(kChannels)
                        .select(QStringLiteral("id, title, handle, thumbnail, display_name, bio"))
                        .in(QStringLiteral("id"), ids);
    channels.order(QStringLiteral("is_default"), {.ascending = false})
        .order(QStringLiteral("default_rank"), {.ascending = true})
        .order(QStringLiteral("created_at"), {.ascending = true});
    const Json channelRows = co_await rowsOf(channels);

    auto videos = backend->from(kVideos)
                      .select(QStringLiteral("video_id, channel_id, title, published_at"))
                      .in(QStringLiteral("channel_id"), ids);
    // The limit covers all followed channels together, so a busy channel can crowd out a quiet
    // one.
    videos.order(QStringLiteral("published_at"), {.ascending = false}).limit(48);
    const Json videoRows = co_await rowsOf(videos);
    co_return creatorFeedFromRows(follows, disabled, channelRows, videoRows);
}

const FutureProvider<CreatorFeed> creatorFeedProvider(
    [](Ref& ref) -> QCoro::Task<CreatorFeed> {
        const std::shared_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        if (!member)
            return noFeed();
        return loadCreatorFeed(backend, *member);
    },
    {.name = "creatorFeedProvider"});

const Provider<std::shared_ptr<CreatorsRepository>> creatorsRepositoryProvider(
    [](Ref& ref) { return std::make_shared<CreatorsRepository>(ref.watch(apiClientProvider)); },
    {.name = "creatorsRepositoryProvider"});

const Provider<std::optional<QString>>
    creatorsViewerProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                           {.name = "creatorsViewerProvider"});

bool youtubeConnected(const std::optional<Json>& connection) {
    if (!connection || !connection->is_object())
        return false;
    const auto connected = connection->find("connected");
    // The type test must come first: get<bool> throws on a string or a number.
    return connected != connection->end() && connected->is_boolean() && connected->get<bool>();
}

} // namespace dadav
