// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_business.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

namespace {

// The member page of a report: `rows` of profiles by handle, with the paging keys.
QByteArray businessUsersSql(const QByteArray& columns) {
    // $1 is the page and $2 the limit. With page 3 and limit 50 the offset is (3 - 1) * 50 = 100;
    // for 120 profiles that page holds 20 rows and `has_more` is 120 > 150, false. Ordering by id
    // after the handle gives equal or null handles a fixed place, so a member does not move
    // between pages. The text is a fragment: `columns` may use the alias `p`, and the caller
    // closes the outer `json_build_object`.
    return "'users', json_build_object('rows', coalesce((select json_agg(r) from (select " + columns +
           " from public.profiles p order by p.handle nulls last, p.id limit $2::int offset ($1::int - 1) * "
           "$2::int) r), '[]'::json), 'page', $1::int, 'total', (select count(*) from public.profiles), "
           "'has_more', (select count(*) from public.profiles) > $1::int * $2::int)";
}

} // namespace

std::optional<HttpReply> WebApiAdminBusiness::handleStaff(const HttpRequest& request,
                                                          const QString& subPath) {
    // Compared whole, and apart from the loop below, because this path takes POST while the
    // reports take GET.
    if (subPath == u"admin/credits/grant-all") {
        if (request.method != "POST")
            return apiError(405, "method_not_allowed", "Method not allowed.");
        return grantAll(request);
    }
    // Only these three exact paths match; anything else falls through to none, so that
    // `WebApiAdmin::handle` can try the next handler.
    for (const char* kind : {"activity", "vazez", "credits"}) {
        if (subPath == u"admin/" + QString::fromLatin1(kind)) {
            if (request.method != "GET")
                return apiError(405, "method_not_allowed", "Method not allowed.");
            return report(request, QString::fromLatin1(kind));
        }
    }
    return std::nullopt;
}

HttpReply WebApiAdminBusiness::report(const HttpRequest& request, const QString& kind) {
    bool pageOk = false;
    bool limitOk = false;
    // The default stands in only for an absent parameter. A value that is not a number, such as
    // "abc", clears the flag and is refused below.
    const int page = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt(&pageOk);
    const int limit =
        request.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("50")).toInt(&limitOk);
    // Both bounds are inclusive: a limit of 200 passes and 201 is refused. A page of at least 1
    // keeps the SQL offset from going negative.
    if (!pageOk || !limitOk || page < 1 || limit < 1 || limit > 200)
        return apiError(400, "invalid_request", "page and limit must be positive numbers.");
    // Every branch ends with `businessUsersSql`, so each statement uses both $1 and $2, which are
    // bound once after the branches.
    QByteArray sql;
    if (kind == u"activity") {
        // Logins and the dates are constants, while accounts and knives are counted. A member
        // without a handle is listed under the id, so `name` has a value in each row.
        sql =
            "select json_build_object('summary', json_build_object('confirmed_users', (select count(*) from "
            "auth.users where email_confirmed_at is not null or phone_confirmed_at is not null), "
            "'active_users', (select count(*) from public.profiles), 'total_logins', 0), 'scope', "
            "'{}'::json, " +
            businessUsersSql("coalesce(p.handle, p.id::text) as name, 0 as logins, null as \"lastActive\", "
                             "null as joined, (select count(*) from public.knives k where k.user_id = p.id) "
                             "as knives") +
            ")";
    } else if (kind == u"vazez") {
        // The summary and the lists are fixed zeros and empty arrays; only the member page reads a
        // table.
        sql = "select json_build_object('summary', json_build_object('checks_total', 0, 'checks_24h', 0, "
              "'checks_7d', 0, 'matched', 0, 'snipers', 0, 'connected_users', 0, 'active_tokens', 0, "
              "'tokens_used_7d', 0, 'spent', 0, 'refunded', 0), 'scope', '{}'::json, 'tiers', '[]'::json, "
              "'brands', '[]'::json, 'actions', '[]'::json, " +
              businessUsersSql("p.id, p.handle, 0 as checks, 0 as matched, 0 as credits, null as last") + ")";
    } else {
        // Reached for "credits", the one kind left. Paging affects only the member page: the feed
        // is the 50 newest ledger entries and the reasons cover the whole ledger. The left join
        // keeps entries whose member has no profile, with a null handle.
        sql =
            "select json_build_object('summary', json_build_object('lifetime_purchased', 0, "
            "'outstanding_credits', (select coalesce(sum(credit_balance), 0) from public.profiles), "
            "'outstanding_allowance', (select coalesce(sum(allowance_balance), 0) from public.profiles), "
            "'payers', 0, 'ledger_total', (select count(*) from public.admin_credit_ledger)), 'scope', "
            "'{}'::json, 'reasons', coalesce((select json_agg(json_build_object('reason', reason, 'credits', "
            "credits, 'count', events)) from (select reason, sum(delta) as credits, count(*) as events from "
            "public.admin_credit_ledger group by reason order by reason) g), '[]'::json), 'feed', "
            "coalesce((select json_agg(f) from (select p.handle, l.user_id, l.action, l.reason, l.delta, "
            "l.created_at from public.admin_credit_ledger l left join public.profiles p on p.id = l.user_id "
            "order by l.created_at desc limit 50) f), '[]'::json), " +
            businessUsersSql("p.id, p.handle, 0 as purchased, coalesce(p.credit_balance, 0) as balance, "
                             "coalesce(p.allowance_balance, 0) as allowance, 0 as spent, null as last") +
            ")";
    }
    const std::optional<DbResult> result =
        runStatement(m_db, Caller::service(), sql, {QByteArray::number(page), QByteArray::number(limit)});
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

HttpReply WebApiAdminBusiness::grantAll(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    const std::optional<qint64> amount = body->whole("amount");
    // The bounds are inclusive, and a missing amount is refused rather than given a default.
    if (!amount || *amount < 1 || *amount > 100)
        return apiError(400, "invalid_request", "amount must be 1 to 100.");
    // An absent "dryRun" means a real grant; the caller must ask for the dry run.
    const bool dryRun = body->flag("dryRun").value_or(false);
    // Shared by the count and the update, so both pick accounts by the same rule. A null role
    // counts as 'user'; without coalesce the comparison would give null and leave that account
    // out.
    const QByteArray eligible = "coalesce(role, 'user') <> 'banned'";
    if (dryRun) {
        const std::optional<DbResult> count = runStatement(
            m_db, Caller::service(), "select count(*)::text from public.profiles where " + eligible);
        if (!count || count->rows.isEmpty() || !count->value(0, 0))
            return apiServerError();
        return HttpReply::json(200, Json{{"recipients", count->value(0, 0)->toLongLong()}});
    }
    // One statement: every balance and its ledger entry, or none.
    const std::optional<DbResult> granted = runStatement(
        m_db, Caller::service(),
        "with raised as (update public.profiles set credit_balance = coalesce(credit_balance, 0) + $1::int "
        "where " +
            eligible +
            " returning id, credit_balance), logged as (insert into public.admin_credit_ledger (user_id, "
            "delta, "
            "balance_after, reason, action) select id, $1::int, credit_balance::int, 'grant_all', 'grant' "
            "from "
            "raised returning 1) select count(*)::text from logged",
        {QByteArray::number(*amount)});
    // The update returns the new balance, which becomes `balance_after`: a null balance raised by
    // 5 is logged with delta 5 and balance 5. With no eligible account the count still yields a
    // row, holding 0, so an empty row set is not the normal "nobody" case.
    if (!granted || granted->rows.isEmpty() || !granted->value(0, 0))
        return apiServerError();
    // 'failed' is a constant 0 because the single statement grants to all eligible accounts or to
    // none; 'notified' is a constant too.
    return HttpReply::json(
        200, Json{{"granted", granted->value(0, 0)->toLongLong()}, {"failed", 0}, {"notified", 0}});
}

} // namespace dadav::devstack
