// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_giveaways.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

#include <cstdint>
#include <limits>

namespace dadav::devstack {

namespace {

// Answers giveaway and creator calls by turning each into a database statement and its result into
// an HTTP reply. Giveaway calls run as the member and go to database functions; where a function
// decides the status itself, its text passes through firstValue and statusBodyReply. Creator calls
// run under a service caller with SQL written here, which names the member explicitly. firstValue
// folds a failed query, an empty result and an SQL null into one empty value, so code that must
// tell them apart has to look at the result itself.
std::optional<QByteArray> firstValue(const std::optional<DbResult>& result) {
    return result && !result->rows.isEmpty() ? result->value(0, 0) : std::nullopt;
}

HttpReply wrongMethod() {
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

// A missing text becomes an empty string, not an SQL null. Where null matters, as for channel and
// session_id, the caller builds the optional itself.
QByteArray giveawayText(const std::optional<QString>& text) {
    return text.value_or(QString()).toUtf8();
}

// The channel a follow input names: an id, "@handle", a channel address or a video link.
struct FollowTarget {
    QString channelId;
    QString handle;
    QString videoId;
};

// Fills exactly one field; the first matching pattern wins. "/channel/UCx" gives channelId "UCx",
// "@maker" gives handle "@maker", "watch?v=abcdefghijk" gives videoId "abcdefghijk", and anything
// else is tried as a channel id as it stands.
FollowTarget followTargetOf(const QString& input) {
    static const QRegularExpression channelPath(QStringLiteral("/channel/([A-Za-z0-9_-]+)"));
    // The "@" must be at the start or after a slash, so "me@maker" isn't taken for a handle.
    static const QRegularExpression handlePath(QStringLiteral("(?:^|/)@([A-Za-z0-9._-]+)"));
    static const QRegularExpression watch(QStringLiteral("[?&]v=([A-Za-z0-9_-]{11})"));
    static const QRegularExpression shortLink(QStringLiteral("youtu\\.be/([A-Za-z0-9_-]{11})"));
    FollowTarget target;
    if (const auto m = channelPath.match(input); m.hasMatch())
        target.channelId = m.captured(1);
    else if (const auto h = handlePath.match(input); h.hasMatch())
        target.handle = u'@' + h.captured(1);
    else if (const auto v = watch.match(input); v.hasMatch())
        target.videoId = v.captured(1);
    else if (const auto s = shortLink.match(input); s.hasMatch())
        target.videoId = s.captured(1);
    else
        target.channelId = input;
    return target;
}

} // namespace

// Unpacks the {"status", "body"} object a database function returns: {"status": 409, "body": {"x":
// 1}} becomes a 409 reply with {"x": 1}. An absent text, a missing member or a status that isn't a
// whole number becomes a server error.
HttpReply statusBodyReply(const std::optional<QByteArray>& text) {
    if (!text)
        return apiServerError();
    const Json answer = parseJson(*text);
    const Json* status = json::member(answer, "status");
    const Json* body = json::member(answer, "body");
    if (!status || !status->is_number_integer() || !body)
        return apiServerError();
    return HttpReply::json(static_cast<int>(status->get<std::int64_t>()), *body);
}

std::optional<HttpReply> WebApiGiveaways::handle(const HttpRequest& request, const QString& subPath,
                                                 const Caller& caller) {
    const QByteArray& method = request.method;
    if (subPath == u"giveaways/enter") {
        if (method != "POST")
            return wrongMethod();
        const std::optional<ApiBody> body = ApiBody::of(request);
        // An unreadable body isn't refused here. It gives an empty id, and the database function
        // decides on the answer.
        const QString id = body ? body->text("giveaway_id").value_or(QString()) : QString();
        // Comes before giveaway_enter, so a barred member gets this reply and no entry is
        // attempted.
        if (std::optional<HttpReply> barred = barredReply(m_db, caller, false))
            return *barred;
        return statusBodyReply(
            firstValue(runStatement(m_db, caller, "select public.giveaway_enter($1)::text", {id.toUtf8()})));
    }
    if (subPath == u"giveaways/claim") {
        if (method != "GET")
            return wrongMethod();
        const std::optional<QByteArray> text =
            firstValue(runStatement(m_db, caller, "select public.giveaway_claims_of_caller()::text"));
        // The text is already JSON from the database and is sent on without parsing. Here an SQL
        // null is a server error too.
        return text ? HttpReply::jsonText(200, *text) : apiServerError();
    }
    if (subPath == u"giveaways/presence") {
        // This path takes two methods: GET reads the state and POST acts on it, so GET has to be
        // handled before the method check.
        if (method == "GET")
            return presenceState(caller);
        if (method != "POST")
            return wrongMethod();
        const std::optional<ApiBody> body = ApiBody::of(request);
        if (!body)
            return apiError(400, "invalid_request", "Send the action as a JSON object.");
        // A missing channel is passed as null, while the other three texts are passed as empty
        // strings.
        return statusBodyReply(firstValue(
            runStatement(m_db, caller, "select public.giveaway_presence_act($1, $2, $3, $4)::text",
                         {giveawayText(body->text("id")), giveawayText(body->text("action")),
                          giveawayText(body->text("viewer_id")),
                          body->text("channel") ? std::optional<QByteArray>(body->text("channel")->toUtf8())
                                                : std::nullopt})));
    }
    return std::nullopt;
}

HttpReply WebApiGiveaways::presenceState(const Caller& caller) {
    const std::optional<QByteArray> text =
        firstValue(runStatement(m_db, caller, "select public.giveaway_presence_state()::text"));
    return text ? HttpReply::jsonText(200, *text) : apiServerError();
}

// The body is read before path and method are matched, so a known path without a JSON object gets
// a 400 for any method, DELETE included. A known path with a method no branch takes falls through
// to the 405 at the end.
std::optional<HttpReply> WebApiCreators::handle(const HttpRequest& request, const QString& subPath,
                                                const Caller& caller) {
    const QByteArray& method = request.method;
    // Must list each path handled below. A branch for a path that isn't here would never be
    // reached.
    const bool known = subPath == u"creators" || subPath == u"creators/alerts" ||
                       subPath == u"creators/order" || subPath == u"creators/open" ||
                       subPath == u"creators/playback" || subPath == u"youtube/action";
    if (!known)
        return std::nullopt;
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "Send a JSON object.");
    // The statements below run as this caller and not as the member, so those on the member's rows
    // must bind the member's id as $1 themselves.
    const Caller service = Caller::serviceFor(caller);
    const QByteArray member = caller.userId().toUtf8();
    // The request names the account it was made for, and it must be the one signed in. A missing
    // viewer_id reads as empty and is a mismatch.
    const auto sameViewer = [&] { return body->text("viewer_id").value_or(QString()) == caller.userId(); };
    // Success means the statement ran, not that it changed a row: unfollowing a channel that isn't
    // followed still answers ok.
    const auto done = [](const std::optional<DbResult>& result) {
        return result ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
    };

    if (subPath == u"creators" && method == "POST") {
        const FollowTarget target = followTargetOf(body->text("input").value_or(QString()).trimmed());
        // followTargetOf leaves two of the three parameters empty, and the "<> ''" tests keep
        // those from matching. Handles are compared without regard to case, and a video leads to
        // its channel through creator_videos. Blank input matches nothing.
        const std::optional<DbResult> found =
            runStatement(m_db, service,
                         "select c.id from public.creator_channels c where ($1 <> '' and c.id = $1) "
                         "or ($2 <> '' and lower(c.handle) = lower($2)) "
                         "or ($3 <> '' and c.id = (select v.channel_id from public.creator_videos v where "
                         "v.video_id = $3))",
                         {target.channelId.toUtf8(), target.handle.toUtf8(), target.videoId.toUtf8()});
        const std::optional<QByteArray> channel = firstValue(found);
        // Checked before the channel, because firstValue is empty for a failed query as well, and
        // a database error must not be reported as an unknown channel.
        if (!found)
            return apiServerError();
        if (!channel)
            return apiError(404, "channel_not_found",
                            "We couldn't find that channel. Check the link or @handle.");
        // "do nothing" makes a repeated follow succeed with the same answer as the first.
        const std::optional<DbResult> saved =
            runStatement(m_db, service,
                         "insert into public.creator_follows (user_id, channel_id) values ($1::uuid, $2) on "
                         "conflict do nothing",
                         {member, *channel});
        return saved ? HttpReply::json(200, Json{{"ok", true}, {"channel_id", channel->toStdString()}})
                     : apiServerError();
    }
    if (subPath == u"creators" && method == "DELETE") {
        return done(runStatement(
            m_db, service, "delete from public.creator_follows where user_id = $1::uuid and channel_id = $2",
            {member, giveawayText(body->text("channel_id"))}));
    }
    if (subPath == u"creators/alerts" && method == "PATCH") {
        if (!sameViewer())
            return apiError(403, "viewer_mismatch", "This change belongs to another account.");
        const std::optional<bool> enabled = body->flag("enabled");
        if (!enabled)
            return apiError(400, "invalid_request", "enabled must be true or false.");
        // The channel is part of the kind, so each member has one row per channel: channel "UCx"
        // is kept as "creator_channel:UCx", and switching it again updates that row.
        return done(runStatement(
            m_db, service,
            "insert into public.notification_prefs (user_id, kind, enabled, updated_at) "
            "values ($1::uuid, 'creator_channel:' || $2, $3::boolean, now()) "
            "on conflict (user_id, kind) do update set enabled = excluded.enabled, updated_at = now()",
            {member, giveawayText(body->text("channel_id")),
             *enabled ? QByteArray("true") : QByteArray("false")}));
    }
    if (subPath == u"creators/order" && method == "PATCH") {
        if (!sameViewer())
            return apiError(403, "viewer_mismatch", "This change belongs to another account.");
        const Json* ids = body->list("channel_ids");
        if (!ids)
            return apiError(400, "invalid_request", "channel_ids must be a list.");
        // The position counts from 1, so 1 is taken off: ["b", "a"] gives b the order 0 and a the
        // order 1. Listed channels the member doesn't follow match nothing, and followed ones left
        // out of the list keep their old order.
        return done(
            runStatement(m_db, service,
                         "update public.creator_follows f set sort_order = o.position - 1 "
                         "from json_array_elements_text($2::json) with ordinality as o(channel_id, position) "
                         "where f.user_id = $1::uuid and f.channel_id = o.channel_id",
                         {member, dumpJson(*ids)}));
    }
    // Both reports go into one table and differ in the kind. total_seconds is read only for
    // playback, so one sent with "open" is ignored and saved as null.
    if ((subPath == u"creators/open" || subPath == u"creators/playback") && method == "POST") {
        const bool playback = subPath == u"creators/playback";
        const std::optional<qint64> seconds = playback ? body->whole("total_seconds") : std::nullopt;
        // The column is a 32-bit integer; the texts are an id, a session's id and a word.
        if (seconds && (*seconds < 0 || *seconds > std::numeric_limits<std::int32_t>::max()))
            return apiError(400, "invalid_request",
                            "total_seconds must be a whole number from 0 to 2147483647.");
        if (body->text("video_id").value_or(QString()).size() > 64)
            return apiError(400, "invalid_request", "video_id must be at most 64 characters.");
        if (body->text("session_id").value_or(QString()).size() > 128)
            return apiError(400, "invalid_request", "session_id must be at most 128 characters.");
        if (body->text("source").value_or(QString()).size() > 32)
            return apiError(400, "invalid_request", "source must be at most 32 characters.");
        // A missing session is saved as null, while a missing video id or source is saved as an
        // empty text.
        return done(runStatement(
            m_db, service,
            "insert into public.creator_reports (user_id, kind, video_id, session_id, total_seconds, source) "
            "values ($1::uuid, $2, $3, $4, $5::integer, $6)",
            {member, playback ? QByteArray("playback") : QByteArray("open"),
             giveawayText(body->text("video_id")),
             body->text("session_id") ? std::optional<QByteArray>(body->text("session_id")->toUtf8())
                                      : std::nullopt,
             seconds ? std::optional<QByteArray>(QByteArray::number(*seconds)) : std::nullopt,
             giveawayText(body->text("source"))}));
    }
    if (subPath == u"youtube/action" && method == "POST") {
        if (!sameViewer())
            return apiError(403, "viewer_mismatch", "This action belongs to another account.");
        const QString action = body->text("action").value_or(QString());
        if (action != u"like" && action != u"subscribe")
            return apiError(400, "invalid_request", "Like or subscribe only.");
        // A select without a from clause gives one row even when the member is in neither table.
        // An absent switch then shows as null in the first column.
        const std::optional<DbResult> state =
            runStatement(m_db, service,
                         "select (select renewal from public.dev_youtube_switches where user_id = $1::uuid), "
                         "exists (select 1 from public.youtube_connections where user_id = $1::uuid and "
                         "connected_at is not null)",
                         {member});
        if (!state || state->rows.isEmpty())
            return apiServerError();
        // The switch is looked at before the connection, so it applies even to a connected member.
        // Its stored text is used directly as the error code.
        if (const std::optional<QByteArray> renewal = state->value(0, 0))
            return apiError(409, renewal->constData(), "Reconnect YouTube to go on.");
        if (state->value(0, 1) != QByteArray("t"))
            return apiError(409, "not_connected", "Connect YouTube first.");
        // The like or subscribe itself isn't stored; the answer only says that the checks passed.
        return HttpReply::json(200, Json{{"ok", true}});
    }
    return wrongMethod();
}

} // namespace dadav::devstack
