// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_reports.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// A positive whole number of the query, `fallback` when absent; none when it is anything else.
std::optional<int> reportsPositive(const HttpRequest& request, const char* name, int fallback, int most) {
    const std::optional<QString> text = request.queryValue(QString::fromLatin1(name));
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->toInt(&ok);
    if (!ok || value < 1 || value > most)
        return std::nullopt;
    return value;
}

HttpReply reportsAnswer(const std::optional<DbResult>& result) {
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// The handle or channel id that a channel link or "@handle" names; empty when it names neither.
QString reportsChannelName(const QString& input) {
    static const QRegularExpression handle(QStringLiteral("@([A-Za-z0-9._-]{3,100})"));
    static const QRegularExpression channel(QStringLiteral("(?:^|/channel/)(UC[A-Za-z0-9_-]{10,40})$"));
    if (const QRegularExpressionMatch m = handle.match(input); m.hasMatch())
        return u'@' + m.captured(1);
    if (const QRegularExpressionMatch m = channel.match(input); m.hasMatch())
        return m.captured(1);
    return {};
}

} // namespace

std::optional<HttpReply> WebApiAdminReports::handleStaff(const HttpRequest& request, const QString& subPath) {
    if (subPath == u"admin/creators") {
        if (request.method == "GET")
            return creators(request);
        if (request.method == "POST")
            return changeCreator(request);
        return apiError(405, "method_not_allowed", "Method not allowed.");
    }
    if (subPath == u"admin/creators/metrics") {
        if (request.method != "GET")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return creatorMetrics(request);
    }
    return std::nullopt;
}

HttpReply WebApiAdminReports::creators(const HttpRequest& request) {
    const std::optional<int> page = reportsPositive(request, "page", 1, 100000);
    const std::optional<int> limit = reportsPositive(request, "limit", 50, 200);
    if (!page || !limit)
        return apiError(400, "invalid_request", "page and limit must be positive numbers.");
    return reportsAnswer(runStatement(
        m_db, Caller::service(),
        "select json_build_object('rows', coalesce((select json_agg(r) from (select c.id, c.title, c.handle, "
        "(select count(*) from public.creator_follows f where f.channel_id = c.id) as follower_count, "
        "c.is_default, c.default_rank, c.last_polled_at from public.creator_channels c order by c.is_default "
        "desc, c.default_rank nulls last, c.title, c.id limit $2::int offset ($1::int - 1) * $2::int) r), "
        "'[]'::json), 'page', $1::int, 'total', (select count(*) from public.creator_channels), 'has_more', "
        "(select count(*) from public.creator_channels) > $1::int * $2::int)",
        {QByteArray::number(*page), QByteArray::number(*limit)}));
}

HttpReply WebApiAdminReports::changeCreator(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const QString action = body->text("action").value_or(QString());
    if (action == u"add") {
        const QString name = reportsChannelName(body->text("input").value_or(QString()).trimmed());
        if (name.isEmpty())
            return apiError(400, "invalid_channel", "Enter a YouTube channel link or @handle.");
        const bool isHandle = name.startsWith(u'@');
        const QByteArray id = isHandle ? "UCdev" + name.mid(1).toLower().toUtf8() : name.toUtf8();
        return reportsAnswer(runStatement(
            m_db, Caller::service(),
            "with added as (insert into public.creator_channels (id, title, handle) values ($1, $2, $3) on "
            "conflict (id) do nothing returning id) select json_build_object('ok', true, 'channel_id', "
            "$1::text)",
            {id, name.toUtf8(), isHandle ? std::optional<QByteArray>(name.toUtf8()) : std::nullopt}));
    }
    const QString channel = body->text("channel_id").value_or(QString());
    const std::optional<DbResult> known = runStatement(
        m_db, Caller::service(), "select 1 from public.creator_channels where id = $1", {channel.toUtf8()});
    if (!known)
        return apiServerError();
    if (known->rows.isEmpty())
        return apiError(404, "not_found", "Channel not found.");
    if (action == u"set_default") {
        return reportsAnswer(runStatement(
            m_db, Caller::service(),
            "with made as (update public.creator_channels set is_default = true, default_rank = (select "
            "coalesce(max(default_rank), 0) + 1 from public.creator_channels where is_default) where id = $1 "
            "and not is_default returning id) select json_build_object('ok', true)",
            {channel.toUtf8()}));
    }
    if (action == u"unset_default") {
        // The remaining defaults close up their ranks; only follows the default made go.
        return reportsAnswer(runStatement(
            m_db, Caller::service(),
            "with unset as (update public.creator_channels set is_default = false, default_rank = null where "
            "id = $1 and is_default returning id), gone as (delete from public.creator_follows where "
            "channel_id "
            "= $1 and auto_default and exists (select 1 from unset) returning 1), ranked as (update "
            "public.creator_channels c set default_rank = r.n from (select id, row_number() over (order by "
            "default_rank nulls last, id) as n from public.creator_channels where is_default and id <> $1) r "
            "where c.id = r.id returning 1) select json_build_object('ok', true, 'removed', (select count(*) "
            "from gone))",
            {channel.toUtf8()}));
    }
    if (action == u"reorder") {
        const QString direction = body->text("direction").value_or(QString());
        if (direction != u"up" && direction != u"down")
            return apiError(400, "invalid_request", "direction must be up or down.");
        return reportsAnswer(runStatement(
            m_db, Caller::service(),
            "with me as (select id, default_rank from public.creator_channels where id = $1 and is_default "
            "and "
            "default_rank is not null), other as (select c.id, c.default_rank from public.creator_channels "
            "c, "
            "me where c.is_default and c.default_rank = me.default_rank + $2::int), swapped as (update "
            "public.creator_channels c set default_rank = case when c.id = (select id from me) then (select "
            "default_rank from other) else (select default_rank from me) end where exists (select 1 from "
            "other) and c.id in (select id from me union all select id from other) returning 1) select "
            "json_build_object('ok', true, 'moved', (select count(*) > 0 from swapped))",
            {channel.toUtf8(), direction == u"up" ? QByteArray("-1") : QByteArray("1")}));
    }
    return apiError(400, "invalid_request", "Unknown action.");
}

HttpReply WebApiAdminReports::creatorMetrics(const HttpRequest& request) {
    const std::optional<int> traffic = reportsPositive(request, "trafficPage", 1, 100000);
    const std::optional<int> viewers = reportsPositive(request, "viewerPage", 1, 100000);
    const std::optional<int> limit = reportsPositive(request, "limit", 50, 200);
    if (!traffic || !viewers || !limit)
        return apiError(400, "invalid_request", "Pages and limit must be positive numbers.");
    const std::optional<QString> video = request.queryValue(QStringLiteral("video"));
    const QByteArray stats =
        "count(*) filter (where r.kind = 'open') as open_count, count(*) filter (where r.kind = 'playback') "
        "as "
        "playback_count, coalesce(sum(r.total_seconds) filter (where r.kind = 'playback'), 0) as "
        "watched_seconds";
    QByteArray viewerPart = "'viewers', null, 'video', null";
    if (video) {
        viewerPart =
            "'viewers', json_build_object('rows', coalesce((select json_agg(v) from (select r.user_id, "
            "json_build_object('display_name', p.display_name, 'handle', p.handle) as profiles, " +
            stats +
            ", count(*) filter (where r.kind = 'open' and coalesce(r.source, 'web') <> 'mobile') as "
            "web_opens, "
            "coalesce(sum(r.total_seconds) filter (where r.kind = 'playback' and coalesce(r.source, 'web') "
            "<> "
            "'mobile'), 0) as web_watched_seconds, count(*) filter (where r.kind = 'open' and r.source = "
            "'mobile') as mobile_opens, coalesce(sum(r.total_seconds) filter (where r.kind = 'playback' and "
            "r.source = 'mobile'), 0) as mobile_watched_seconds, min(r.created_at) filter (where r.kind = "
            "'open') as first_opened_at, max(r.created_at) filter (where r.kind = 'open') as last_opened_at "
            "from public.creator_reports r left join public.profiles p on p.id = r.user_id where r.video_id "
            "= "
            "$4 group by r.user_id, p.display_name, p.handle order by max(r.created_at) desc, r.user_id "
            "limit "
            "$3::int offset ($2::int - 1) * $3::int) v), '[]'::json), 'page', $2::int, 'total', (select "
            "count(distinct user_id) from public.creator_reports where video_id = $4), 'has_more', (select "
            "count(distinct user_id) from public.creator_reports where video_id = $4) > $2::int * $3::int), "
            "'video', json_build_object('title', (select title from public.creator_videos where video_id = "
            "$4))";
    }
    const QByteArray sql =
        "select json_build_object('summary', json_build_object('opens', (select count(*) from "
        "public.creator_reports where kind = 'open'), 'members', (select count(distinct user_id) from "
        "public.creator_reports), 'first_opened_at', (select min(created_at) from public.creator_reports "
        "where kind = 'open')), 'videos', json_build_object('rows', coalesce((select json_agg(t) from "
        "(select "
        "r.video_id, json_build_object('title', cv.title, 'creator_channels', json_build_object('title', "
        "cc.title)) as creator_videos, count(distinct r.user_id) as member_count, " +
        stats +
        ", max(r.created_at) filter (where r.kind = 'open') as last_opened_at from public.creator_reports r "
        "left join public.creator_videos cv on cv.video_id = r.video_id left join public.creator_channels cc "
        "on cc.id = cv.channel_id group by r.video_id, cv.title, cc.title order by max(r.created_at) desc, "
        "r.video_id limit $3::int offset ($1::int - 1) * $3::int) t), '[]'::json), 'page', $1::int, 'total', "
        "(select count(distinct video_id) from public.creator_reports), 'has_more', (select count(distinct "
        "video_id) from public.creator_reports) > $1::int * $3::int), " +
        viewerPart + ") where $2::int > 0 and ($4::text is null or true)";
    return reportsAnswer(
        runStatement(m_db, Caller::service(), sql,
                     {QByteArray::number(*traffic), QByteArray::number(*viewers), QByteArray::number(*limit),
                      video ? std::optional<QByteArray>(video->toUtf8()) : std::nullopt}));
}

} // namespace dadav::devstack
