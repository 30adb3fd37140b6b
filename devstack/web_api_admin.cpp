// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_admin_business.h"
#include "devstack/web_api_admin_console.h"
#include "devstack/web_api_admin_giveaways.h"
#include "devstack/web_api_admin_newsletter.h"
#include "devstack/web_api_admin_reports.h"
#include "devstack/web_api_admin_users.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_reference.h"
#include "devstack/web_api_shows.h"

namespace dadav::devstack {

namespace {

// A statement whose one value is a JSON document, answered as it is.
HttpReply adminJsonAnswer(Database& db, const Caller& caller, const QByteArray& sql,
                          const SqlParams& params = {}) {
    // The statement runs as the caller it is given: `blockList` passes the member, because its SQL
    // reads `auth.uid()`, while the staff reports pass `Caller::service()`.
    const std::optional<DbResult> result = runStatement(db, caller, sql, params);
    // The row check must come before the value is read. A failed statement, an empty result and an
    // SQL null all end as a server error, so statements passed here wrap their lists in coalesce
    // to answer '[]' when nothing matches.
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// Reads the aliases `a`, `actor` and `subject`, which exist only when `kActionJoins` follows in
// the same select.
const QByteArray kActionColumns =
    "json_build_object('id', a.id, 'event', a.event, 'action', a.action, 'category', a.category, "
    "'actor_handle', actor.handle, 'subject_handle', subject.handle, 'target_id', a.target_id, "
    "'created_at', a.created_at)";
// Left joins keep an action whose actor or subject has no profile; its handle is then null. The
// trailing space matters, since callers append "where" or "order by" directly.
const QByteArray kActionJoins = "from public.admin_actions a "
                                "left join public.profiles actor on actor.id = a.actor_id "
                                "left join public.profiles subject on subject.id = a.subject_id ";

} // namespace

// Tries the member paths first, then runs the staff check once, then offers the path to each staff
// handler in turn until one answers. A new staff path belongs below the check.
std::optional<HttpReply> WebApiAdmin::handle(const HttpRequest& request, const QString& subPath,
                                             const Caller& caller) {
    const QByteArray& method = request.method;
    // The handler runs only when the method matches, so a wrong method gets 405 before any body is
    // parsed or statement is run.
    auto only = [&](const char* wanted, auto&& handler) -> std::optional<HttpReply> {
        return method == wanted ? handler() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (subPath == u"reports")
        return only("POST", [&] { return fileReport(request, caller); });
    if (subPath == u"blocks") {
        if (method == "GET")
            return blockList(caller);
        return only("POST", [&] { return block(request, caller); });
    }
    // "blocks/" is 7 characters, so "blocks/abc" passes "abc" on, and `unblock` checks that it is
    // a UUID.
    if (subPath.startsWith(u"blocks/"))
        return only("DELETE", [&] { return unblock(subPath.mid(7), caller); });
    // The slash in the prefix keeps a path such as "administrator" out of the staff area. Other
    // paths leave here, before the role query is spent on them.
    if (subPath != u"admin" && !subPath.startsWith(u"admin/"))
        return std::nullopt;
    // One check before every staff path, those of later issues included.
    if (std::optional<HttpReply> refusal = refuseUnlessStaff(caller))
        return refusal;
    // Each handler returns none for a path it does not own, and a reply of any status, a 405
    // included, ends the search.
    if (std::optional<HttpReply> reference = WebApiReference(m_db).handleStaff(request, subPath, caller))
        return reference;
    // Before the member paths, so that "users/unconfirmed" is never taken for a member id.
    if (std::optional<HttpReply> console = WebApiAdminConsole(m_db).handleStaff(request, subPath))
        return console;
    if (std::optional<HttpReply> business = WebApiAdminBusiness(m_db).handleStaff(request, subPath))
        return business;
    if (std::optional<HttpReply> reports = WebApiAdminReports(m_db).handleStaff(request, subPath))
        return reports;
    if (std::optional<HttpReply> users = WebApiAdminUsers(m_db).handleStaff(request, subPath, caller))
        return users;
    if (std::optional<HttpReply> shows = WebApiShows(m_db).handleStaff(request, subPath, caller))
        return shows;
    if (subPath == u"admin/overview")
        return only("GET", [&] { return overview(); });
    if (subPath == u"admin/actions")
        return only("GET", [&] { return actions(request); });
    if (auto giveaways = WebApiAdminGiveaways(m_db).handle(request, subPath, caller))
        return giveaways;
    if (auto newsletter = WebApiAdminNewsletter(m_db).handle(request, subPath, caller))
        return newsletter;
    // An unknown path under "admin/" comes this far only for staff; other callers have already
    // been answered 403, so they cannot tell which staff paths exist.
    return std::nullopt;
}

std::optional<HttpReply> WebApiAdmin::refuseUnlessStaff(const Caller& caller) {
    // The where clause needs the caller's identity in `auth.uid()`, so plain `Caller::service()`,
    // used for the reports that never read it, does not fit here.
    const std::optional<DbResult> role = runStatement(
        m_db, Caller::serviceFor(caller), "select role from public.profiles where id = auth.uid()");
    // When the role cannot be read the request is refused, so a database failure never lets a
    // staff path run.
    if (!role)
        return apiServerError();
    // A missing profile, a null role and any role other than "admin" are refused alike; an empty
    // value also compares unequal to "admin".
    if (role->rows.isEmpty() || role->value(0, 0) != QByteArray("admin"))
        return apiError(403, "forbidden", "Admin access required.");
    return std::nullopt;
}

HttpReply WebApiAdmin::fileReport(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_report", "Choose what to report and why.");
    const std::optional<QString> type = body->text("target_type");
    const std::optional<QString> target = body->text("target_id");
    const std::optional<QString> reason = body->text("reason");
    const std::optional<QString> details = body->text("details");
    // `details` is optional and is not tested. The type and reason need only be present, as their
    // values are left to the database.
    if (!type || !target || target->isEmpty() || !reason)
        return apiError(400, "invalid_report", "Choose what to report and why.");
    // The order fixes $1 to $4. Absent details are still appended, as a null, so that the
    // statement has its fourth parameter.
    SqlParams params{type->toUtf8(), target->toUtf8(), reason->toUtf8()};
    params.append(details ? std::optional<QByteArray>(details->toUtf8()) : std::nullopt);
    const std::optional<DbResult> result = runStatement(
        m_db, caller,
        "insert into public.reports (target_type, target_id, reason, details) values ($1, $2, $3, $4) "
        "returning id",
        params);
    // A failed insert is answered as a bad request, not a server error, because a value the
    // database rejects shows up only here.
    if (!result)
        return apiError(400, "invalid_report", "This report could not be filed.");
    return HttpReply::json(200, Json{{"ok", true}, {"id", result->value(0, 0)->toStdString()}});
}

HttpReply WebApiAdmin::blockList(const Caller& caller) {
    // An aggregate without "group by" yields one row even for a member who blocks nobody; coalesce
    // turns its null into an empty list.
    return adminJsonAnswer(
        m_db, caller,
        "select json_build_object('blocked', coalesce(json_agg(json_build_object('user_id', "
        "blocked_id) order by created_at), '[]'::json)) from public.blocks "
        "where blocker_id = auth.uid()");
}

HttpReply WebApiAdmin::block(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    // A missing body and a missing "user_id" both become none and share the answer for a malformed
    // id.
    const std::optional<QString> member = body ? body->text("user_id") : std::nullopt;
    if (!member || !isUuidText(*member))
        return apiError(400, "invalid_user", "Unknown member.");
    if (*member == caller.userId())
        return apiError(400, "cannot_block_self", "You can\u2019t block yourself.");
    // An id that names nobody fails the reference to auth.users.
    const std::optional<DbResult> result = runStatement(
        m_db, caller, "insert into public.blocks (blocked_id) values ($1::uuid) on conflict do nothing",
        {member->toUtf8()});
    // Blocking the same member twice is also a success, because "on conflict do nothing" completes
    // without adding a row.
    return result ? HttpReply::json(200, Json{{"ok", true}})
                  : apiError(400, "invalid_user", "Unknown member.");
}

HttpReply WebApiAdmin::unblock(const QString& memberId, const Caller& caller) {
    if (!isUuidText(memberId))
        return apiError(400, "invalid_user", "Unknown member.");
    // The `blocker_id` condition limits the delete to the caller's own blocks. Removing a block
    // that does not exist deletes nothing and still answers ok.
    const std::optional<DbResult> result = runStatement(
        m_db, caller, "delete from public.blocks where blocker_id = auth.uid() and blocked_id = $1::uuid",
        {memberId.toUtf8()});
    return result ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
}

HttpReply WebApiAdmin::overview() {
    // The inner select picks the ten newest actions before they are aggregated. The order is
    // repeated inside `json_agg`, which sets the order of the array itself. 'invites' is a
    // constant here, not a count.
    return adminJsonAnswer(
        m_db, Caller::service(),
        "select json_build_object("
        "'users', (select count(*) from public.profiles), "
        "'knives', (select count(*) from public.knives), "
        "'invites', 0, "
        "'banned', (select count(*) from public.profiles where role = 'banned'), "
        "'comparisons', (select count(*) from public.vault_comparisons), "
        "'actions', coalesce((select json_agg(x.row order by x.created_at desc) from (select " +
            kActionColumns + " as row, a.created_at " + kActionJoins +
            "order by a.created_at desc limit 10) x), '[]'::json))");
}

HttpReply WebApiAdmin::actions(const HttpRequest& request) {
    const std::optional<QString> category = request.queryValue(QStringLiteral("category"));
    // Without a category the parameter is null, and the "$1::text is null" test below then lets
    // every action through.
    SqlParams params{category ? std::optional<QByteArray>(category->toUtf8()) : std::nullopt};
    // The filter applies before the limit, so a category gets up to 100 of its own newest actions,
    // not its share of the newest 100 overall.
    return adminJsonAnswer(
        m_db, Caller::service(),
        "select json_build_object('actions', coalesce((select json_agg(x.row order by x.created_at "
        "desc) from (select " +
            kActionColumns + " as row, a.created_at " + kActionJoins +
            "where $1::text is null or a.category = $1 order by a.created_at desc limit 100) x), "
            "'[]'::json))",
        params);
}

} // namespace dadav::devstack
