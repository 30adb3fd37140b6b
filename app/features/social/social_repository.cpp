// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/social_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_failure.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/router/route_location.h"
#include "features/messages/messages_repository.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace dadav {

namespace {

// Reads friendships, profiles and showcases and changes friendships. Table queries and remote
// procedures go to the backend client, while the showcase, friend requests and their answers go
// through the web API. The friends list takes two steps: its rows are fetched page by page, then
// the other members' profiles are asked for in one call and joined to the rows by id. The helpers
// for ids, joining and query text send nothing and work on their arguments alone.
const QString kFriendships = QStringLiteral("friendships");

// An answer that is not a list, such as null, counts as no rows, so search() gives an empty list
// and byHandle() gives none.
Json arrayAnswer(const Json& data) {
    return data.is_array() ? data : Json::array();
}

// A write whose answer body nobody reads: only its status counts.
QCoro::Task<void> sendIgnoringBody(ApiClient& api, HttpRequest request) {
    // The wait is inside the try because a failed send throws when it is awaited. `api` is a
    // reference held across that wait, so the client must outlive the task.
    try {
        (void)co_await api.http().send(std::move(request));
    } catch (...) {
        rethrowAsApiFailure(std::current_exception());
    }
}

} // namespace

// With me = "a", a row from "a" to "b" gives "b", and a row from "c" to "a" gives "c". A row
// without `me` would give its requester, so callers pass only the member's own rows.
QString friendOtherId(const Json& row, const QString& me) {
    const QString requester = json::text(row, "requester_id");
    return requester == me ? json::text(row, "addressee_id") : requester;
}

// Keeps the order of first appearance. Two rows with the same other member, one in each direction,
// put that id in the list once.
Json friendOtherIds(const Json& rows, const QString& me) {
    QSet<QString> seen;
    seen.reserve(qsizetype(rows.size()));
    Json ids = Json::array();
    for (const Json& row : rows) {
        const QString other = friendOtherId(row, me);
        if (!seen.contains(other)) {
            seen.insert(other);
            ids.push_back(other.toStdString());
        }
    }
    return ids;
}

std::vector<Friend> joinFriends(const Json& rows, const Json& profiles, const QString& me) {
    // The map points into `profiles` and copies nothing, so that array must stay unchanged until
    // the join is done. Of two profiles with the same id the later one wins, and one without an id
    // is left out.
    QHash<QString, const Json*> byId;
    byId.reserve(qsizetype(profiles.size()));
    for (const Json& profile : profiles) {
        if (const auto id = json::textOrNull(profile, "id"))
            byId.insert(*id, &profile);
    }
    std::vector<Friend> list;
    list.reserve(rows.size());
    // One entry for each row, in the order of the rows, so the order set by the query in friends()
    // survives the join.
    for (const Json& row : rows) {
        Friend entry;
        entry.id = json::text(row, "id");
        entry.status = json::text(row, "status");
        entry.otherId = friendOtherId(row, me);
        // Both parts are needed: a pending row the member sent waits for the other side, and an
        // accepted row waits for nobody.
        entry.incoming = json::text(row, "requester_id") != me && entry.status == QStringLiteral("pending");
        // Without a profile the friend stays in the list with its three profile fields absent, and
        // name() then falls back to "Collector".
        if (const Json* profile = byId.value(entry.otherId, nullptr)) {
            entry.handle = json::textOrNull(*profile, "handle");
            entry.displayName = json::textOrNull(*profile, "display_name");
            entry.avatarUrl = json::textOrNull(*profile, "avatar_url");
        }
        list.push_back(std::move(entry));
    }
    return list;
}

QString normalizePeopleQuery(const QString& text) {
    static const QRegularExpression leadingAts(QStringLiteral("^@+"));
    // The Unicode option lets \s match blanks beyond ASCII too, such as a no-break space.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // "  @@ Ava   Stone " becomes "@@ Ava   Stone", then " Ava   Stone" without the signs, then
    // "Ava   Stone", "Ava Stone" and at last "ava stone". The outer blanks must go first, or the
    // pattern anchored at the start would miss the signs.
    QString query = text.trimmed();
    query.remove(leadingAts);
    // Trimmed again because removing the signs can leave a blank in front.
    query = query.trimmed();
    query.replace(blanks, QStringLiteral(" "));
    return query.toLower();
}

SocialRepository::SocialRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                   int pageRows)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_pageRows(pageRows) {}

QCoro::Task<std::vector<Friend>> SocialRepository::friends() {
    // Read once, before the first wait. The same id then serves the filter, the list of other ids
    // and the join, so a change of member in between cannot mix two members in one list.
    const QString me = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kFriendships);
    query.select(QStringLiteral("id, requester_id, addressee_id, status"))
        .anyOf({PostgrestFilter::eq(QStringLiteral("requester_id"), me),
                PostgrestFilter::eq(QStringLiteral("addressee_id"), me)})
        .order(QStringLiteral("created_at"), {.ascending = false})
        .order(QStringLiteral("id"), {.ascending = false}); // a stable order across pages
    const Json rows = co_await allPages(std::move(query), m_pageRows);
    // Without friendships there are no ids to look up, so the second call is saved.
    if (rows.empty())
        co_return {};

    const PostgrestQuery call =
        m_backend->rpc(QStringLiteral("related_profiles"), Json{{"p_ids", friendOtherIds(rows, me)}});
    const Json profiles = arrayAnswer((co_await call.execute()).data);
    co_return joinFriends(rows, profiles, me);
}

QCoro::Task<void> SocialRepository::remove(QString friendshipId) {
    const QString me = requireSignedInUserId(*m_backend);
    // The id and the member condition both have to hold, so the id of a friendship between two
    // other members matches no row.
    auto query = m_backend->from(kFriendships);
    query.remove()
        .eq(QStringLiteral("id"), friendshipId)
        .anyOf({PostgrestFilter::eq(QStringLiteral("requester_id"), me),
                PostgrestFilter::eq(QStringLiteral("addressee_id"), me)});
    (void)co_await query.execute();
}

// The body names only the other member; the requester is not sent in it. The id is taken by value,
// so it belongs to the coroutine while the call is under way.
QCoro::Task<void> SocialRepository::request(QString otherMemberId) {
    Json body = {{"addressee_id", otherMemberId.toStdString()}};
    HttpRequest call = ApiClient::request(QByteArrayLiteral("POST"), QStringLiteral("/api/friends/request"),
                                          std::move(body));
    co_await sendIgnoringBody(*m_api, std::move(call));
}

// Accepting and declining use the same call and differ only in the flag.
QCoro::Task<void> SocialRepository::respond(QString friendshipId, bool accept) {
    Json body = {{"friendship_id", friendshipId.toStdString()}, {"accept", accept}};
    HttpRequest call = ApiClient::request(QByteArrayLiteral("POST"), QStringLiteral("/api/friends/respond"),
                                          std::move(body));
    co_await sendIgnoringBody(*m_api, std::move(call));
}

QCoro::Task<std::vector<PublicProfile>> SocialRepository::search(QString query) {
    const QString normalised = normalizePeopleQuery(query);
    // Text made of nothing but blanks and leading @ signs, such as " @@ ", normalises to nothing
    // and is answered without a call.
    if (normalised.isEmpty())
        co_return {};
    const PostgrestQuery call =
        m_backend->rpc(QStringLiteral("search_public_profiles"), Json{{"p_q", normalised.toStdString()}});
    const Json rows = arrayAnswer((co_await call.execute()).data);
    std::vector<PublicProfile> profiles;
    profiles.reserve(rows.size());
    // fromJson throws on a malformed row, so one bad profile fails the whole search.
    for (const Json& row : rows)
        profiles.push_back(PublicProfile::fromJson(row));
    co_return profiles;
}

// The handle is sent as given, without the normalising that search() does, and only the first row
// of the answer is used.
QCoro::Task<std::optional<PublicProfile>> SocialRepository::byHandle(QString handle) {
    const PostgrestQuery call =
        m_backend->rpc(QStringLiteral("public_profile"), Json{{"p_handle", handle.toStdString()}});
    const Json rows = arrayAnswer((co_await call.execute()).data);
    if (rows.empty())
        co_return std::nullopt;
    co_return PublicProfile::fromJson(rows.front());
}

QCoro::Task<std::optional<Showcase>> SocialRepository::showcase(QString handle) {
    // A handle that cannot form a path segment gives no location, and the call fails here before a
    // request is built.
    const std::optional<QString> member = segmentLocation(QStringLiteral("/api/u/"), handle);
    if (!member)
        throw ArgumentError("Invalid handle.");
    const QString path = *member + QStringLiteral("/showcase");
    // Declared outside the try so that it outlives it; the parsing below then runs only on an
    // answer that arrived.
    Json answer;
    try {
        HttpRequest call = ApiClient::request(QByteArrayLiteral("GET"), path);
        answer = co_await ApiCall::json(*m_api, std::move(call));
    } catch (const ApiException& failure) {
        // A 404 is the ordinary answer for no showcase and becomes none. Other failures are thrown
        // on unchanged, so the caller can tell an error from an absent showcase.
        if (failure.status() == 404)
            co_return std::nullopt;
        throw;
    }
    co_return Showcase::fromJson(std::move(answer));
}

} // namespace dadav
