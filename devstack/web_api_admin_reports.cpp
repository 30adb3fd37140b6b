// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_reports.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cstdint>
#include <utility>

namespace dadav::devstack {

namespace {

// A positive whole number of the query, `fallback` when absent; none when it is anything else.
std::optional<int> reportsPositive(const HttpRequest& request, const char* name, int fallback, int most) {
    // An out-of-range number is refused, not clamped: with `most` at 200, "200" passes while
    // "201", "0" and "12abc" give none.
    const std::optional<QString> text = request.queryValue(QString::fromLatin1(name));
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->toInt(&ok);
    if (!ok || value < 1 || value > most)
        return std::nullopt;
    return value;
}

// Relays the database's JSON text as it is, without parsing it. The statement must therefore build
// the whole reply in the first column of its first row; no row counts as a failure, so updates
// that may match nothing need their own check before this.
HttpReply reportsAnswer(const std::optional<DbResult>& result) {
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// The handle or channel id that a channel link or "@handle" names; empty when it names neither.
QString reportsChannelName(const QString& input) {
    // The handle pattern has no anchors, so it finds a handle inside a longer link:
    // ".../@some.name/videos" gives "@some.name". The channel pattern must reach the end of the
    // input and start at its beginning or after "/channel/", so a channel link with a further path
    // segment is not recognised.
    static const QRegularExpression handle(QStringLiteral("@([A-Za-z0-9._-]{3,100})"));
    static const QRegularExpression channel(QStringLiteral("(?:^|/channel/)(UC[A-Za-z0-9_-]{10,40})$"));
    // Handles are tried first, so an input holding both forms is taken by its handle. The "@" is
    // put back in front because changeCreator uses it to tell handles from channel ids.
    if (const QRegularExpressionMatch m = handle.match(input); m.hasMatch())
        return u'@' + m.captured(1);
    if (const QRegularExpressionMatch m = channel.match(input); m.hasMatch())
        return m.captured(1);
    return {};
}

// The first and last day a period key covers, by today's UTC date; none for an unknown key.
std::optional<std::pair<QDate, QDate>> reportsPeriod(const QString& key, const QDate& today) {
    if (key == u"mtd")
        return std::pair{QDate(today.year(), today.month(), 1), today};
    // Both ends belong to the period, so 30 days need a step of 29: from 30 June it reaches back
    // to 1 June.
    if (key == u"last30")
        return std::pair{today.addDays(-29), today};
    static const QRegularExpression month(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const QRegularExpressionMatch m = month.match(key);
    // The pattern accepts any two digits as the month; QDate does the real check. "2024-13"
    // matches but gives an invalid date, and so ends as none like an unknown key.
    const QDate first = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
    if (!first.isValid())
        return std::nullopt;
    // Going to the next month and one day back finds the month's length, leap years included:
    // "2024-02" becomes 1 March less a day, 29 February.
    return std::pair{first, first.addMonths(1).addDays(-1)};
}

// What a manual cost charges to a period: a monthly cost its amount, an annual one a twelfth, a
// one-time cost its amount in the period it started; nothing outside its dates.
std::int64_t reportsCharge(const Json& cost, const QDate& first, const QDate& last) {
    // A missing or null date becomes an invalid QDate, which the checks below read as an open end
    // on that side.
    const auto day = [&cost](const char* key) {
        const auto found = cost.find(key);
        return found != cost.end() && found->is_string()
                   ? QDate::fromString(QString::fromStdString(found->get<std::string>()), Qt::ISODate)
                   : QDate();
    };
    const QDate started = day("started_on");
    const QDate ended = day("ended_on");
    // Both bounds are inclusive: a cost that ends on the period's first day, or starts on its
    // last, still counts.
    if ((started.isValid() && started > last) || (ended.isValid() && ended < first))
        return 0;
    const std::int64_t amount = cost.value("amount_cents", std::int64_t{0});
    const std::string cadence = cost.value("cadence", std::string());
    // Adding 6 before the division rounds to the nearest cent, halves upwards: 1000 cents give 83
    // a month and 1002 give 84, where plain division would give 83 for both.
    if (cadence == "annual")
        return (amount + 6) / 12;
    // A one-time cost without a start date belongs to no period and is never charged. Starts after
    // the period were already turned away above, so the lower bound is enough here.
    if (cadence == "one_time")
        return started.isValid() && started >= first ? amount : 0;
    // There is no proration: a monthly cost counts in full even when the period is the first few
    // days of a month or the cost covers just part of it.
    return amount;
}

// An absent date is acceptable, since both dates of a cost are optional; an empty text is not
// absent and fails.
bool reportsDay(const std::optional<QString>& text) {
    if (!text)
        return true;
    const QDate day = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    // Writing the date back and comparing pins the zero-padded form. saveCost depends on that form
    // when it compares two dates as plain text.
    return day.isValid() && day.toString(QStringLiteral("yyyy-MM-dd")) == *text;
}

// Keeps an absent value apart from an empty one, so it reaches the statement as no value; an empty
// text would fail the ::date casts in saveCost.
std::optional<QByteArray> reportsParam(const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

} // namespace

// Takes no caller and runs its statements as Caller::service(), so whether the requester is staff
// must be settled before this is called. None is returned for foreign paths; a known path with an
// unsupported method gets 405.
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
    if (subPath == u"admin/pnl") {
        if (request.method != "GET")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return pnl(request);
    }
    if (subPath == u"admin/pnl/subscriptions") {
        // json_agg over no rows gives null, so the coalesce keeps `subscriptions` an array when no
        // cost exists. The id breaks ties between equal creation times and keeps the order stable.
        if (request.method == "GET")
            return reportsAnswer(runStatement(
                m_db, Caller::service(),
                "select json_build_object('subscriptions', coalesce((select json_agg(c order by "
                "c.created_at, "
                "c.id) from (select id, vendor, label, category, amount_cents, currency, cadence, scope, "
                "started_on, ended_on, notes, created_at from public.pnl_manual_costs) c), '[]'::json))"));
        if (request.method == "POST")
            return saveCost(request, false);
        if (request.method == "PATCH")
            return saveCost(request, true);
        if (request.method == "DELETE")
            return endCost(request);
        return apiError(405, "method_not_allowed", "Method not allowed.");
    }
    if (subPath == u"admin/price-reports") {
        if (request.method != "GET")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return priceReports(request);
    }
    // The trailing slash keeps this apart from the list path above. What follows it is taken whole
    // as the report's id, so a further path segment makes the id check fail.
    if (subPath.startsWith(u"admin/price-reports/")) {
        if (request.method != "POST")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return resolvePriceReport(subPath.mid(QStringLiteral("admin/price-reports/").size()));
    }
    return std::nullopt;
}

HttpReply WebApiAdminReports::creators(const HttpRequest& request) {
    // The two upper limits also keep the SQL arithmetic within int: the largest product, 100000 *
    // 200, is 20,000,000.
    const std::optional<int> page = reportsPositive(request, "page", 1, 100000);
    const std::optional<int> limit = reportsPositive(request, "limit", 50, 200);
    if (!page || !limit)
        return apiError(400, "invalid_request", "page and limit must be positive numbers.");
    // Defaults come first by rank, then the rest by title, with the id as the last tie-break so
    // that rows do not move between pages. `has_more` compares the total with the rows up to this
    // page: with 120 channels and limit 50, page 2 gives 120 > 100, true, and page 3 gives 120 >
    // 150, false.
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

// "add" is settled first because its channel need not exist. The other actions share a lookup of
// `channel_id`, which precedes the check of the action's name, so an unknown action on an unknown
// channel answers 404, not 400.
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
        // A handle has no channel id at hand, so one is derived: "@SomeName" becomes
        // "UCdevsomename". Lower-casing makes differently typed spellings of a handle meet in one
        // row; a real channel id keeps its case.
        const QByteArray id = isHandle ? "UCdev" + name.mid(1).toLower().toUtf8() : name.toUtf8();
        // Adding a known channel again changes nothing and still succeeds. The reply takes the id
        // from $1, not from `added`, because a skipped insert returns no row.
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
    // An empty optional is a failed statement, whereas an empty row list is an unknown channel;
    // the two get different statuses, and the optional must be tested before its rows are read.
    if (!known)
        return apiServerError();
    if (known->rows.isEmpty())
        return apiError(404, "not_found", "Channel not found.");
    // The new default goes to the end: highest rank plus one, or 1 when there is none yet. The
    // `not is_default` condition makes a repeated request harmless, as it would otherwise move the
    // channel to the end again.
    if (action == u"set_default") {
        return reportsAnswer(runStatement(
            m_db, Caller::service(),
            "with made as (update public.creator_channels set is_default = true, default_rank = (select "
            "coalesce(max(default_rank), 0) + 1 from public.creator_channels where is_default) where id = $1 "
            "and not is_default returning id) select json_build_object('ok', true)",
            {channel.toUtf8()}));
    }
    // The parts of this statement all see the table as it was before, so the ranking must leave
    // the channel out by id; it still looks like a default there. With ranks 1, 2, 3, unsetting
    // the second turns 3 into 2. If the channel was no default, `unset` is empty and no follows
    // are deleted.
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
        // Swaps ranks with the neighbour exactly one rank away: moving rank 3 up looks for rank 2,
        // and the two trade places in a single update. The first default looks for rank 0, finds
        // nobody, and the reply says `moved` false. A gap in the ranks would stop a move as well,
        // which is why unset_default closes them.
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

// Two lists are paged independently, videos by `trafficPage` and one video's viewers by
// `viewerPage`, with a common `limit`. The whole reply is built by one statement put together from
// text pieces; request values enter it as parameters, never as text.
HttpReply WebApiAdminReports::creatorMetrics(const HttpRequest& request) {
    const std::optional<int> traffic = reportsPositive(request, "trafficPage", 1, 100000);
    const std::optional<int> viewers = reportsPositive(request, "viewerPage", 1, 100000);
    const std::optional<int> limit = reportsPositive(request, "limit", 50, 200);
    if (!traffic || !viewers || !limit)
        return apiError(400, "invalid_request", "Pages and limit must be positive numbers.");
    const std::optional<QString> video = request.queryValue(QStringLiteral("video"));
    // Shared by the video and the viewer list so that both count alike; each must name
    // creator_reports `r`. Sums over no rows are null, hence the coalesce to 0.
    const QByteArray stats =
        "count(*) filter (where r.kind = 'open') as open_count, count(*) filter (where r.kind = 'playback') "
        "as "
        "playback_count, coalesce(sum(r.total_seconds) filter (where r.kind = 'playback'), 0) as "
        "watched_seconds";
    // Without a chosen video both members are still present, as null, so the reply keeps its
    // shape.
    QByteArray viewerPart = "'viewers', null, 'video', null";
    if (video) {
        // A report without a source counts as web, so the web and mobile figures add up to the
        // overall one: with one open from "mobile", one from "web" and one without source, they
        // are 1 and 2 of 3. The left join keeps viewers who have no profile.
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
    // The summary covers the whole table whatever page is asked for. The left joins keep reports
    // whose video or channel is not stored; their titles come out as null.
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
    // The four values are bound whether or not a video was chosen, but $2 and $4 otherwise occur
    // in the viewer part alone. The closing `where` names both with a type, as PostgreSQL cannot
    // infer types for unused parameters; it is always true, because pages start at 1.
    return reportsAnswer(
        runStatement(m_db, Caller::service(), sql,
                     {QByteArray::number(*traffic), QByteArray::number(*viewers), QByteArray::number(*limit),
                      video ? std::optional<QByteArray>(video->toUtf8()) : std::nullopt}));
}

} // namespace dadav::devstack

namespace dadav::devstack {

// Costs are loaded whole and matched to the period here by reportsCharge, not in SQL. Each charge
// is rounded before it is added, so the totals equal the sum of the lines shown.
HttpReply WebApiAdminReports::pnl(const HttpRequest& request) {
    const QString key = request.queryValue(QStringLiteral("period")).value_or(QStringLiteral("mtd"));
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const std::optional<std::pair<QDate, QDate>> period = reportsPeriod(key, today);
    if (!period)
        return apiError(400, "invalid_period", "Choose mtd, last30 or a month as YYYY-MM.");
    const std::optional<DbResult> rows = runStatement(m_db, Caller::service(),
                                                      "select coalesce(json_agg(c order by c.created_at, "
                                                      "c.id), '[]'::json) from (select id, vendor, label, "
                                                      "category, amount_cents, cadence, scope, started_on, "
                                                      "ended_on, created_at from public.pnl_manual_costs) c");
    if (!rows || rows->rows.isEmpty() || !rows->value(0, 0))
        return apiServerError();
    // Parsing with exceptions turned off yields a discarded value for bad text, and that value is
    // no array, so the next check covers both cases.
    const Json costs = Json::parse(rows->value(0, 0)->toStdString(), nullptr, false);
    if (!costs.is_array())
        return apiServerError();
    std::int64_t project = 0;
    std::int64_t shared = 0;
    Json lines = Json::array();
    for (const Json& cost : costs) {
        // Zero stands for a cost outside the period as well as for one that costs nothing; neither
        // gets a line.
        const std::int64_t charge = reportsCharge(cost, period->first, period->second);
        if (charge == 0)
            continue;
        // The scope picks which sum grows: "shared" goes to the shared one and anything else to
        // the project. The two are added up below, so a charge must enter exactly one of them.
        const std::string scope = cost.value("scope", std::string("project"));
        (scope == "shared" ? shared : project) += charge;
        lines.push_back(
            {{"label", cost.value("vendor", std::string()) + " · " + cost.value("label", std::string())},
             {"category", cost.value("category", std::string("other"))},
             {"amount_cents", charge},
             {"basis", cost.value("cadence", std::string())},
             {"scope", scope},
             {"quantity", 1},
             {"unit", "record"},
             {"note", nullptr}});
    }
    const std::string fetched = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::int64_t cost = project + shared;
    // The local backend has no payment provider: revenue is a configured provider with nothing in it.
    const std::int64_t revenue = 0;
    // The margin is null without revenue, which avoids dividing by zero. With 1500 cents of
    // project and 500 of shared costs, the cost is 2000, the net -2000 and the margin null. A
    // month period has no name of its own, so its key serves as the label.
    Json report{
        {"totals",
         {{"revenue_cents", revenue},
          {"cost_cents", cost},
          {"net_cents", revenue - cost},
          {"margin_pct", revenue > 0 ? Json(100.0 * double(revenue - cost) / double(revenue)) : Json()},
          {"cost_project_cents", project},
          {"cost_shared_cents", shared},
          {"cost_other_project_cents", 0}}},
        {"revenue", Json::array({{{"provider", "Store"},
                                  {"kind", "revenue"},
                                  {"total_cents", revenue},
                                  {"ok", true},
                                  {"configured", true},
                                  {"partial", false},
                                  {"fetched_at", fetched},
                                  {"lines", Json::array()}}})},
        {"costs", Json::array({{{"provider", "Manual costs"},
                                {"kind", "manual"},
                                {"total_cents", cost},
                                {"ok", true},
                                {"configured", true},
                                {"partial", false},
                                {"fetched_at", fetched},
                                {"lines", lines}}})},
        {"stale", false},
        {"period",
         {{"key", key.toStdString()},
          {"label", key == u"mtd"      ? std::string("Month to date")
                    : key == u"last30" ? std::string("Last 30 days")
                                       : key.toStdString()},
          {"from", period->first.toString(Qt::ISODate).toStdString()},
          {"to", period->second.toString(Qt::ISODate).toStdString()}}},
        {"generated_at", fetched}};
    return HttpReply::json(200, report);
}

// Creating and editing share these checks and the same column list. An edit replaces the whole
// cost: a date or note left out is cleared and a category left out turns into "other", so clients
// must send the complete record, not just the changes.
HttpReply WebApiAdminReports::saveCost(const HttpRequest& request, bool existing) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const auto text = [&body](const char* key) { return body->text(key).value_or(QString()).trimmed(); };
    const QString vendor = text("vendor");
    const QString label = text("label");
    const QString category = body->has("category") ? text("category") : QStringLiteral("other");
    const std::optional<qint64> amount = body->whole("amount_cents");
    const QString cadence = text("cadence");
    const QString scope = text("scope");
    const std::optional<QString> started = body->text("started_on", NullMember::Absent);
    const std::optional<QString> ended = body->text("ended_on", NullMember::Absent);
    const std::optional<QString> notes = body->text("notes", NullMember::Absent);
    // The texts were trimmed before, so blanks alone count as empty. A category that is left out
    // has its default by now; one sent empty is refused.
    if (vendor.isEmpty() || vendor.size() > 100 || label.isEmpty() || label.size() > 200 ||
        category.isEmpty() || category.size() > 50)
        return apiError(400, "invalid_cost", "Vendor, label and category are required.");
    // Zero is allowed; such a cost is kept but gets no line in the profit and loss report.
    if (!amount || *amount < 0)
        return apiError(400, "invalid_cost", "amount_cents must be a whole number of cents.");
    // The currency is checked and then dropped: neither statement below writes that column.
    // Leaving it out is the same as sending USD.
    if (body->text("currency").value_or(QStringLiteral("USD")) != u"USD")
        return apiError(400, "invalid_cost", "Only USD costs are kept.");
    // The words must match exactly, since reportsCharge compares them as they are and would charge
    // an unknown cadence in full, like a monthly one. A missing member reads as empty and is
    // refused too.
    if (!QStringList{QStringLiteral("monthly"), QStringLiteral("annual"), QStringLiteral("one_time")}
             .contains(cadence) ||
        !QStringList{QStringLiteral("project"), QStringLiteral("shared")}.contains(scope))
        return apiError(400, "invalid_cost", "Choose a cadence and a scope.");
    // The dates are compared as text, which is right only because reportsDay has run first: in the
    // padded form, text order is date order, as with "2024-09-30" before "2024-10-01". Equal dates
    // pass, which allows a cost of a single day.
    if (!reportsDay(started) || !reportsDay(ended) || (started && ended && *ended < *started))
        return apiError(400, "invalid_cost", "Dates must be real days, the end not before the start.");
    if (notes && notes->size() > 1000)
        return apiError(400, "invalid_cost", "Notes are limited to 1000 characters.");
    // The order here is that of $1 to $9 in both statements below; a new field has to be added in
    // the same place in all three.
    SqlParams params{vendor.toUtf8(),    label.toUtf8(), category.toUtf8(),     QByteArray::number(*amount),
                     cadence.toUtf8(),   scope.toUtf8(), reportsParam(started), reportsParam(ended),
                     reportsParam(notes)};
    // Both statements return these columns, so a created and an edited cost look the same to the
    // client.
    const QByteArray columns =
        "id, vendor, label, category, amount_cents, currency, cadence, scope, started_on, ended_on, notes";
    if (existing) {
        const QString id = body->text("id").value_or(QString());
        if (!isUuidText(id))
            return apiError(404, "not_found", "Cost not found.");
        // The id comes last, as $10, so that the first nine parameters keep their numbers in the
        // insert, which has no id.
        params.append(id.toUtf8());
        const std::optional<DbResult> updated = runStatement(
            m_db, Caller::service(),
            "with changed as (update public.pnl_manual_costs set vendor = $1, label = $2, category = $3, "
            "amount_cents = $4::bigint, cadence = $5, scope = $6, started_on = $7::date, ended_on = "
            "$8::date, "
            "notes = $9 where id = $10::uuid returning " +
                columns + ") select json_build_object('subscription', row_to_json(changed)) from changed",
            params);
        if (!updated)
            return apiServerError();
        // An id that matches no cost leaves `changed` empty, and the select then gives no row.
        // This is told apart here because reportsAnswer would call it a server error; the insert
        // below always has a row to return and can use it.
        if (updated->rows.isEmpty() || !updated->value(0, 0))
            return apiError(404, "not_found", "Cost not found.");
        return HttpReply::jsonText(200, *updated->value(0, 0));
    }
    return reportsAnswer(runStatement(
        m_db, Caller::service(),
        "with added as (insert into public.pnl_manual_costs (vendor, label, category, amount_cents, cadence, "
        "scope, started_on, ended_on, notes) values ($1, $2, $3, $4::bigint, $5, $6, $7::date, $8::date, $9) "
        "returning " +
            columns + ") select json_build_object('subscription', row_to_json(added)) from added",
        params));
}

// The cost is closed, not deleted, so that earlier periods keep their figures. A missing body
// leaves the id empty and goes through the same id check, without an answer of its own.
HttpReply WebApiAdminReports::endCost(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString id = body ? body->text("id").value_or(QString()) : QString();
    if (!isUuidText(id))
        return apiError(404, "not_found", "Cost not found.");
    // The end date is today in UTC, the same calendar pnl uses. As the end day counts, the cost
    // still appears in the current month and drops out from the next one on. Ending it again moves
    // the date to the later day.
    const std::optional<DbResult> ended = runStatement(
        m_db, Caller::service(),
        "update public.pnl_manual_costs set ended_on = (now() at time zone 'utc')::date where id = $1::uuid "
        "returning id",
        {id.toUtf8()});
    if (!ended)
        return apiServerError();
    if (ended->rows.isEmpty())
        return apiError(404, "not_found", "Cost not found.");
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack

namespace dadav::devstack {

// Answers two things at once: a digest of the most reported titles and a page of the single
// reports. Paging moves the rows alone; the digest is the same on each page.
HttpReply WebApiAdminReports::priceReports(const HttpRequest& request) {
    const std::optional<int> page = reportsPositive(request, "page", 1, 100000);
    const std::optional<int> limit = reportsPositive(request, "limit", 50, 200);
    if (!page || !limit)
        return apiError(400, "invalid_request", "page and limit must be positive numbers.");
    // The digest reads the newest 300 open reports only, as the hosted service does.
    static const QByteArray sql =
        "with open_reports as (select * from public.price_reports where status = 'open'), "
        "newest as (select * from open_reports order by created_at desc, id limit 300), "
        "byitem as (select coalesce(raw_title, '') as title, count(*) as count, max(created_at) as latest "
        "from newest group by 1), "
        "reasons as (select coalesce(raw_title, '') as title, coalesce(reason, 'other') as reason, count(*) "
        "as n "
        "from newest group by 1, 2) "
        "select json_build_object('total', (select count(*) from open_reports), "
        "'scope', json_build_object('digest_truncated', (select count(*) from open_reports) > 300), "
        "'digest', coalesce((select json_agg(json_build_object('title', b.title, 'count', b.count, "
        "'reasons', "
        "(select json_object_agg(r.reason, r.n order by r.n desc, r.reason) from reasons r where r.title = "
        "b.title)) order by b.count desc, b.latest desc) from (select * from byitem order by count desc, "
        "latest "
        "desc limit 10) b), '[]'::json), "
        "'rows', coalesce((select json_agg(r order by r.created_at desc, r.id) from (select id, raw_title, "
        "reason, "
        "created_at, shown_median, shown_low, shown_high, source, suggested_value, note, page_url from "
        "open_reports order by created_at desc, id limit $2::int offset ($1::int - 1) * $2::int) r), "
        "'[]'::json), "
        "'page', $1::int, 'has_more', (select count(*) from open_reports) > $1::int * $2::int)";
    // The digest holds up to ten titles, the most reported first and the latest report deciding
    // ties. Reports without a title are grouped under an empty one, and a missing reason counts as
    // "other". `total`, `rows` and `has_more` cover every open report, so with 301 open `total` is
    // 301 and `digest_truncated` is true; with 300 it is false.
    return reportsAnswer(
        runStatement(m_db, Caller::service(), sql, {QByteArray::number(*page), QByteArray::number(*limit)}));
}

HttpReply WebApiAdminReports::resolvePriceReport(const QString& id) {
    if (!isUuidText(id))
        return apiError(404, "not_found", "Report not found.");
    // The `status = 'open'` condition makes check and change one step: a second request for the
    // same report matches no row, gets 404 and leaves the first `resolved_at` in place. A resolved
    // report also leaves the list and digest of priceReports, which read open ones.
    const std::optional<DbResult> resolved = runStatement(
        m_db, Caller::service(),
        "update public.price_reports set status = 'resolved', resolved_at = now() where id = $1::uuid and "
        "status = 'open' returning id",
        {id.toUtf8()});
    if (!resolved)
        return apiServerError();
    if (resolved->rows.isEmpty())
        return apiError(404, "not_found", "Report not found.");
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
