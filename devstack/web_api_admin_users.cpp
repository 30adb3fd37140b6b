// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_users.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

namespace {

// The answer of one statement whose value is a JSON document.
HttpReply jsonAnswer(Database& db, const QByteArray& sql, const SqlParams& params = {}) {
    // The statement runs as the service caller rather than as the staff member, so it suits reads
    // that need no acting user.
    const std::optional<DbResult> result = runStatement(db, Caller::service(), sql, params);
    // The queries build one row with one document, so a failed statement, no row or a null value
    // are all answered as a server error. A list with nothing in it must therefore arrive as an
    // empty array, which is why the queries wrap json_agg in coalesce: over no rows json_agg gives
    // null.
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// The most items one answer lists; `total` still counts them all.
constexpr int kKnivesListed = 10000;

} // namespace

// Exact paths are compared first and the two prefixes end in a slash, so "admin/reports" lists
// while "admin/reports/<id>" resolves. A known path with the wrong method is answered here with
// 405; none is returned only for a path that belongs elsewhere.
std::optional<HttpReply> WebApiAdminUsers::handleStaff(const HttpRequest& request, const QString& subPath,
                                                       const Caller& caller) {
    // The handler is passed as a callable and runs only when the method matches, so a refused
    // request reaches no query.
    const auto only = [&](const char* wanted, auto&& handler) -> std::optional<HttpReply> {
        return request.method == wanted ? handler()
                                        : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (subPath == u"admin/knives")
        return only("GET", [&] { return knives(); });
    if (subPath == u"admin/reports")
        return only("GET", [&] { return reports(); });
    // "admin/reports/" is 14 characters long, so mid(14) leaves the id. It is not checked here;
    // resolveReport does that.
    if (subPath.startsWith(u"admin/reports/"))
        return only("POST", [&] { return resolveReport(subPath.mid(14), request, caller); });
    if (subPath == u"admin/appeals")
        return only("GET", [&] { return appeals(); });
    if (subPath.startsWith(u"admin/users/")) {
        // After the 12 characters of "admin/users/", "<id>/comp" splits into the id and "comp". A
        // bare "<id>" gives one part, and parts.value(1) then yields an empty text, which member()
        // takes as an account action.
        const QStringList parts = subPath.mid(12).split(u'/');
        if (parts.size() > 2)
            return apiError(404, "not_found", "Not found.");
        return member(parts.value(0), parts.value(1), request, caller);
    }
    return std::nullopt;
}

// The total is a separate count over the whole table, so the limit doesn't touch it. The inner
// order with the limit picks the newest rows, and the order inside json_agg fixes their place in
// the array. The left join keeps a knife whose owner has no profile, with a null handle.
HttpReply WebApiAdminUsers::knives() {
    return jsonAnswer(
        m_db,
        "select json_build_object('total', (select count(*) from public.knives), 'knives', "
        "coalesce((select json_agg(x.row order by x.created_at desc) from (select json_build_object("
        "'id', k.id, 'brand', nullif(k.brand, ''), 'model', nullif(k.model, ''), 'variant', k.variant, "
        "'category', k.category, 'owner_handle', p.handle, 'current_value', k.current_value) as row, "
        "k.created_at from public.knives k left join public.profiles p on p.id = k.user_id "
        "order by k.created_at desc limit $1) x), '[]'::json))",
        {QByteArray::number(kKnivesListed)});
}

// The join compares the profile id as text with target_id, because casting target_id to a uuid
// would fail the query on a target that isn't one. Both joins are left joins, so a report stays
// listed when its reporter or target has no profile. The oldest come first.
HttpReply WebApiAdminUsers::reports() {
    // A reported profile names its member; other targets name none.
    return jsonAnswer(
        m_db,
        "select json_build_object('reports', coalesce(json_agg(json_build_object('id', r.id, "
        "'target_type', r.target_type, 'target_id', r.target_id, 'reason', r.reason, 'details', r.details, "
        "'reporter_handle', reporter.handle, 'reported_handle', reported.handle, 'reported_user_id', "
        "reported.id, "
        "'created_at', r.created_at) order by r.created_at), '[]'::json)) "
        "from public.reports r left join public.profiles reporter on reporter.id = r.reporter_id "
        "left join public.profiles reported on r.target_type = 'profile' and reported.id::text = r.target_id "
        "where r.status = 'open'");
}

HttpReply WebApiAdminUsers::resolveReport(const QString& reportId, const HttpRequest& request,
                                          const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    // A missing body and a missing action both become an empty text, which the table below doesn't
    // hold, so both end in the same 400.
    const QString action = body ? body->text("action").value_or(QString()) : QString();
    // Maps the action the console sends to the status stored in the row: "dismiss" is stored as
    // "dismissed". The log further down uses the action's own word instead.
    static const QHash<QString, QString> statuses{{QStringLiteral("reviewed"), QStringLiteral("reviewed")},
                                                  {QStringLiteral("dismiss"), QStringLiteral("dismissed")},
                                                  {QStringLiteral("action_ban"), QStringLiteral("actioned")}};
    if (!statuses.contains(action))
        return apiError(400, "invalid_action", "Choose reviewed, dismiss or action_ban.");
    // The id is checked before the statement casts it to a uuid; a malformed one would otherwise
    // fail in the database and read as a server error instead of 404.
    if (!isUuidText(reportId))
        return apiError(404, "not_found", "Report not found.");
    // Closing the report, the ban and the log entry share this transaction, and each early return
    // below leaves it uncommitted, so none of the three is kept without the others.
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError())
        return apiServerError();
    // The condition on 'open' lets a report be closed once: a second attempt updates no row and
    // gets 404. The returned target tells the ban below whom it concerns without another read.
    const DbResult closed =
        tx.exec("update public.reports set status = $2 where id = $1::uuid and status = 'open' "
                "returning target_type, target_id",
                {reportId.toUtf8(), statuses.value(action).toUtf8()});
    if (!closed.ok())
        return apiServerError();
    if (closed.rows.isEmpty())
        return apiError(404, "not_found", "Report not found.");
    // Set only for a profile target whose id is a uuid. Without it "action_ban" changes no role,
    // and the log entry names no subject.
    std::optional<QByteArray> subject;
    if (closed.value(0, 0) == QByteArray("profile") &&
        isUuidText(QString::fromUtf8(closed.value(0, 1).value_or(""))))
        subject = closed.value(0, 1);
    // The ban: the member's role, which signs them out of every staff and member path that checks it.
    if (action == u"action_ban" && subject &&
        !tx.exec("update public.profiles set role = 'banned' where id = $1::uuid and role <> 'admin'",
                 {subject})
             .ok())
        return apiServerError();
    // The event joins "report." and the action, so a dismissal is logged as "report.dismiss". The
    // commit stands last in the condition and is tried only once the entry is written; it gives a
    // true value on failure.
    if (!tx.exec(
               "insert into public.admin_actions (actor_id, subject_id, event, action, category, target_id) "
               "values (auth.uid(), $1::uuid, $2, 'resolve_report', 'moderation', $3)",
               {subject, (QStringLiteral("report.") + action).toUtf8(), reportId.toUtf8()})
             .ok() ||
        tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

// Only pending appeals are listed, the longest waiting first. An appeal whose member has no
// profile is kept, with null names.
HttpReply WebApiAdminUsers::appeals() {
    return jsonAnswer(m_db,
                      "select json_build_object('appeals', coalesce(json_agg(json_build_object('id', a.id, "
                      "'user_id', a.user_id, 'handle', p.handle, 'display_name', p.display_name, 'message', "
                      "a.message, 'created_at', a.created_at) order by a.created_at), '[]'::json)) "
                      "from public.trading_appeals a left join public.profiles p on p.id = a.user_id "
                      "where a.status = 'pending'");
}

// The credits tail is a GET and is answered before the method check; everything after that check
// is a POST with a JSON body. Each branch makes its change and sets `event`, then falls through to
// one shared log entry and commit.
HttpReply WebApiAdminUsers::member(const QString& memberId, const QString& tail, const HttpRequest& request,
                                   const Caller& caller) {
    if (!isUuidText(memberId))
        return apiError(404, "not_found", "User not found.");
    const QByteArray id = memberId.toUtf8();
    if (tail == u"credits") {
        if (request.method != "GET")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return jsonAnswer(
            m_db,
            "select json_build_object('entries', coalesce(json_agg(json_build_object('delta', l.delta, "
            "'balance_after', l.balance_after, 'reason', l.reason, 'action', l.action, 'created_at', "
            "l.created_at) order by l.created_at desc), '[]'::json)) "
            "from public.admin_credit_ledger l where l.user_id = $1::uuid",
            {id});
    }
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    // Opened before the branches, so a refusal inside one of them returns without a commit and
    // leaves nothing changed.
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError())
        return apiServerError();
    QByteArray event;
    if (tail.isEmpty()) {
        // The request's action only selects one of these fixed statements, and the id is bound.
        // The role conditions keep the reversals narrow: "unban" leaves an admin's role as it is,
        // and "demote" does not lift a ban.
        static const QHash<QString, QByteArray> statements{
            {QStringLiteral("ban"), "update public.profiles set role = 'banned' where id = $1::uuid"},
            {QStringLiteral("unban"),
             "update public.profiles set role = 'user' where id = $1::uuid and role = 'banned'"},
            {QStringLiteral("promote"), "update public.profiles set role = 'admin' where id = $1::uuid"},
            {QStringLiteral("demote"),
             "update public.profiles set role = 'user' where id = $1::uuid and role = 'admin'"},
            {QStringLiteral("delete"), "delete from auth.users where id = $1::uuid"},
        };
        const QString action = body->text("action").value_or(QString());
        if (!statements.contains(action))
            return apiError(400, "invalid_action", "Unknown account action.");
        if (!tx.exec(statements.value(action), {id}).ok())
            return apiServerError();
        event = "user." + action.toUtf8();
    } else if (tail == u"comp") {
        const QString action = body->text("action").value_or(QString());
        const std::optional<qint64> credits = body->whole("credits");
        if (!credits ||
            (action != u"grant_credits" && action != u"deduct_credits" && action != u"set_credits"))
            return apiError(400, "invalid_credits", "Choose an adjustment and a whole number of credits.");
        // One statement reads the old balance, a null counting as 0, and writes the new one. From
        // 10, "deduct_credits" with 4 returns 6 and -4, and "set_credits" with 3 returns 3 and -7.
        const DbResult adjusted =
            tx.exec("with before as (select coalesce(credit_balance, 0)::int as b from public.profiles where "
                    "id = $1::uuid), "
                    "after as (select case $2 when 'grant_credits' then b + $3::int when 'deduct_credits' "
                    "then b - $3::int "
                    "else $3::int end as a, b from before) "
                    "update public.profiles p set credit_balance = after.a from after where p.id = $1::uuid "
                    "returning after.a, after.a - after.b",
                    {id, action.toUtf8(), QByteArray::number(*credits)});
        if (!adjusted.ok())
            return apiServerError();
        // With no profile for the id, `before` is empty and the update returns no row, so an
        // unknown member shows up here.
        if (adjusted.rows.isEmpty())
            return apiError(404, "not_found", "User not found.");
        // The ledger takes its figures from the update's own result, delta in column 1 and balance
        // in column 0, so the entry matches what was stored. The reason is 'grant' for all three
        // adjustments; the action column tells them apart.
        if (!tx.exec("insert into public.admin_credit_ledger (user_id, delta, balance_after, reason, action) "
                     "values ($1::uuid, $2::int, $3::int, 'grant', $4)",
                     {id, adjusted.value(0, 1), adjusted.value(0, 0), action.toUtf8()})
                 .ok())
            return apiServerError();
        event = "user.comp";
    } else if (tail == u"email") {
        const QString email = body->text("email").value_or(QString()).trimmed();
        if (!email.contains(u'@'))
            return apiError(400, "invalid_email", "Enter a valid e-mail address.");
        // No lookup comes first: the update itself is tried, and its failure is what gives the
        // 409.
        if (!tx.exec("update auth.users set email = $2 where id = $1::uuid", {id, email.toUtf8()}).ok())
            return apiError(409, "email_taken", "That e-mail address is in use.");
        event = "user.email";
    } else if (tail == u"message") {
        const QString text = body->text("body").value_or(QString()).trimmed();
        if (text.isEmpty())
            return apiError(400, "invalid_message", "Write a message first.");
        event = "user.message";
    } else {
        return apiError(404, "not_found", "Not found.");
    }
    // The subject is looked up after the change. Once "delete" has removed the user the lookup
    // gives null, while target_id still holds the id as text, so the entry keeps saying who was
    // meant.
    if (!tx.exec(
               "insert into public.admin_actions (actor_id, subject_id, event, action, category, target_id) "
               "values (auth.uid(), (select id from auth.users where id = $1::uuid), $2, 'member', "
               "'moderation', $3)",
               {id, event, id})
             .ok() ||
        tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
