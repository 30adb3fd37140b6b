// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_console.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

namespace dadav::devstack {

namespace {

// The answer of one service statement whose value is a JSON document.
HttpReply consoleJsonAnswer(Database& db, const QByteArray& sql, const SqlParams& params = {}) {
    const std::optional<DbResult> result = runStatement(db, Caller::service(), sql, params);
    // Statements built on an aggregate or a bare `json_build_object` yield one row even from empty
    // tables. The theme query reads its table directly, so an empty `site_theme` ends here as a
    // server error.
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// Turns a change into ok or 404 by counting the rows it returns. The statement must therefore end
// in "returning"; without it a successful change would be reported as not found.
HttpReply consoleDone(const std::optional<DbResult>& result) {
    if (!result)
        return apiServerError();
    if (result->rows.isEmpty())
        return apiError(404, "not_found", "Not found.");
    return HttpReply::json(200, Json{{"ok", true}});
}

// A list of key and value pairs for the inside of a `json_build_object`, left open so that
// `images` can add 'is_primary' for approved photos. It needs the aliases `i` and `p`. An empty
// brand or model is sent as null.
const QByteArray kConsoleImageColumns =
    "'id', i.id, 'brand', nullif(i.brand, ''), 'model', nullif(i.model, ''), 'variant', i.variant, "
    "'image_url', i.image_url, 'contributor_handle', p.handle";

} // namespace

std::optional<HttpReply> WebApiAdminConsole::handleStaff(const HttpRequest& request, const QString& subPath) {
    const QByteArray& method = request.method;
    // The handler is called only when the method matches; otherwise 405 is answered and no
    // statement runs.
    const auto only = [&](const char* wanted, auto&& handler) -> std::optional<HttpReply> {
        return method == wanted ? handler() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    // Paths are compared whole, so "admin/images" does not swallow "admin/images/review" and the
    // order of these tests is free.
    if (subPath == u"admin/images")
        return only("GET", [&] { return images(); });
    if (subPath == u"admin/images/review")
        return only("POST", [&] { return reviewImage(request); });
    // The expiry is not read from a column but derived as seven days after creation: a comparison
    // made on 1 March shows 8 March. Left joins keep rows whose member has no profile.
    if (subPath == u"admin/comparisons")
        return only("GET", [&] {
            return consoleJsonAnswer(
                m_db, "select json_build_object('comparisons', coalesce(json_agg(json_build_object("
                      "'initiator_handle', a.handle, 'partner_handle', b.handle, 'status', c.status, "
                      "'created_at', c.created_at, 'expires_at', c.created_at + interval '7 days') "
                      "order by c.created_at desc), '[]'::json)) from public.vault_comparisons c "
                      "left join public.profiles a on a.id = c.initiator_id "
                      "left join public.profiles b on b.id = c.partner_id");
        });
    // Confirming either the e-mail or the phone is enough to leave this list, so both must be
    // null.
    if (subPath == u"admin/users/unconfirmed")
        return only("GET", [&] {
            return consoleJsonAnswer(
                m_db, "select json_build_object('users', coalesce(json_agg(json_build_object('id', u.id, "
                      "'email', u.email, 'phone', u.phone, 'created_at', u.created_at) order by u.created_at "
                      "desc), '[]'::json)) from auth.users u "
                      "where u.email_confirmed_at is null and u.phone_confirmed_at is null");
        });
    if (subPath == u"admin/support") {
        if (method == "GET")
            return support(request);
        return only("POST", [&] { return setSupportStatus(request); });
    }
    // The season is read straight from the table row, without an aggregate, so this answer depends
    // on the row being there.
    if (subPath == u"admin/theme") {
        if (method == "GET")
            return consoleJsonAnswer(m_db,
                                     "select json_build_object('season', season) from public.site_theme");
        return only("POST", [&] { return setTheme(request); });
    }
    // 'pending' is counted by its own subquery, apart from the list, which holds invites of every
    // status.
    if (subPath == u"admin/invites")
        return only("GET", [&] {
            return consoleJsonAnswer(
                m_db, "select json_build_object('pending', (select count(*) from public.member_invites "
                      "where status = 'pending'), 'invites', coalesce((select json_agg(json_build_object("
                      "'invitee_email', i.invitee_email, 'inviter_handle', p.handle, 'status', i.status, "
                      "'created_at', i.created_at, 'expires_at', i.expires_at) order by i.created_at desc) "
                      "from public.member_invites i left join public.profiles p on p.id = i.inviter_id), "
                      "'[]'::json))");
        });
    // Three methods share this path: GET lists, POST creates or updates, DELETE removes, and any
    // other gets 405 from `only`.
    if (subPath == u"admin/sponsors") {
        if (method == "GET")
            return consoleJsonAnswer(
                m_db, "select json_build_object('sponsors', coalesce(json_agg(json_build_object('id', s.id, "
                      "'name', s.name, 'image_url', s.image_url, 'link_url', s.link_url, 'placement', "
                      "s.placement, 'active', s.active, 'weight', s.weight, 'starts_at', s.starts_at, "
                      "'ends_at', s.ends_at, 'impressions', s.impressions, 'clicks', s.clicks) "
                      "order by s.created_at), '[]'::json)) from public.sponsors s");
        if (method == "POST")
            return saveSponsor(request);
        return only("DELETE", [&] { return deleteSponsor(request); });
    }
    return std::nullopt;
}

HttpReply WebApiAdminConsole::images() {
    // Three independent subqueries form one document, so an empty group gives an empty list
    // without affecting the others. Rejected photos are only counted. Both lists run oldest first.
    return consoleJsonAnswer(
        m_db,
        "select json_build_object("
        "'pending', coalesce((select json_agg(json_build_object(" +
            kConsoleImageColumns +
            ") order by i.created_at) from public.product_images i left join public.profiles p on p.id = "
            "i.contributor_id where i.status = 'pending'), '[]'::json), "
            "'approved', coalesce((select json_agg(json_build_object(" +
            kConsoleImageColumns +
            ", 'is_primary', i.is_primary) order by i.created_at) from public.product_images i "
            "left join public.profiles p on p.id = i.contributor_id where i.status = 'approved'), "
            "'[]'::json), "
            "'rejected', (select count(*) from public.product_images where status = 'rejected'))");
}

HttpReply WebApiAdminConsole::reviewImage(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    // A missing body or member becomes an empty string, so it takes the same path as a wrong value
    // and needs no branch of its own.
    const QString id = body ? body->text("id").value_or(QString()) : QString();
    const QString action = body ? body->text("action").value_or(QString()) : QString();
    if (!isUuidText(id))
        return apiError(404, "not_found", "Image not found.");
    // Only an approved photo can become primary. For a pending one `chosen` is empty, so `cleared`
    // changes nothing, the last update returns no row and the answer is 404, with the old primary
    // still in place. "is not distinct from" lets two null variants match, which "=" would not.
    // The "i.id <> $1" test keeps the chosen row out of `cleared`, as PostgreSQL does not support
    // updating one row twice in a single statement.
    if (action == u"primary") {
        // One primary photo per product: the others of the same brand, model and variant lose it.
        return consoleDone(runStatement(
            m_db, Caller::service(),
            "with chosen as (select brand, model, variant from public.product_images where id = $1::uuid "
            "and status = 'approved'), cleared as (update public.product_images i set is_primary = false "
            "from chosen c where i.brand = c.brand and i.model = c.model and i.variant is not distinct from "
            "c.variant and i.id <> $1::uuid) "
            "update public.product_images set is_primary = true where id = $1::uuid and status = 'approved' "
            "returning id",
            {id.toUtf8()}));
    }
    // "primary" has already returned above, so only the two verdicts are left to accept.
    if (action != u"approve" && action != u"reject")
        return apiError(400, "invalid_action", "Unknown review action.");
    // On the right-hand side `is_primary` is the old value. Rejecting a primary photo thus clears
    // its mark, while approving keeps the mark as it was and never sets it.
    return consoleDone(runStatement(m_db, Caller::service(),
                                    "update public.product_images set status = $2, is_primary = "
                                    "(is_primary and $2 = 'approved') where id = $1::uuid returning id",
                                    {id.toUtf8(), action == u"approve" ? "approved" : "rejected"}));
}

HttpReply WebApiAdminConsole::support(const HttpRequest& request) {
    const std::optional<QString> status = request.queryValue(QStringLiteral("status"));
    SqlParams params;
    // A null is appended when no status is asked for, so $1 exists in both cases and the SQL turns
    // the filter off itself.
    params.append(status ? std::optional<QByteArray>(status->toUtf8()) : std::nullopt);
    // The status is not checked against a list here: one that no request has simply gives an empty
    // array. Requests whose sender has no profile stay in the answer through the left join.
    return consoleJsonAnswer(
        m_db,
        "select json_build_object('requests', coalesce(json_agg(json_build_object('id', r.id, 'user_id', "
        "r.user_id, 'handle', p.handle, 'display_name', p.display_name, 'kind', r.kind, 'subject', "
        "r.subject, "
        "'body', r.body, 'email', r.email, 'status', r.status, 'created_at', r.created_at) "
        "order by r.created_at desc), '[]'::json)) from public.support_requests r "
        "left join public.profiles p on p.id = r.user_id where $1::text is null or r.status = $1::text",
        params);
}

HttpReply WebApiAdminConsole::setSupportStatus(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString id = body ? body->text("id").value_or(QString()) : QString();
    const QString status = body ? body->text("status").value_or(QString()) : QString();
    if (!isUuidText(id))
        return apiError(404, "not_found", "Request not found.");
    // The match is exact, so "Open" is refused.
    if (status != u"open" && status != u"resolved")
        return apiError(400, "invalid_status", "Choose open or resolved.");
    // The update does not look at the old status. Setting the same one again still returns the row
    // and answers ok; only an unknown id gives 404.
    return consoleDone(runStatement(m_db, Caller::service(),
                                    "update public.support_requests set status = $2 where id = $1::uuid "
                                    "returning id",
                                    {id.toUtf8(), status.toUtf8()}));
}

HttpReply WebApiAdminConsole::setTheme(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const QString season = body ? body->text("season").value_or(QString()) : QString();
    // Built once, on the first call, and compared with case, so "spring" passes and "Spring" is
    // refused.
    static const QStringList seasons{QStringLiteral("spring"), QStringLiteral("summer"),
                                     QStringLiteral("autumn"), QStringLiteral("winter")};
    if (!seasons.contains(season))
        return apiError(400, "invalid_season", "Choose a season.");
    // There is no where clause, so every row of `site_theme` takes the season; an empty table
    // returns nothing and gives 404.
    return consoleDone(runStatement(m_db, Caller::service(),
                                    "update public.site_theme set season = $1 returning season",
                                    {season.toUtf8()}));
}

HttpReply WebApiAdminConsole::saveSponsor(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_sponsor", "A JSON body is required.");
    // Trimming comes before the emptiness test, so a name of spaces only is refused and "  Blue "
    // is stored as "Blue".
    const QString name = body->text("name").value_or(QString()).trimmed();
    const QString image = body->text("image_url").value_or(QString()).trimmed();
    const QString link = body->text("link_url").value_or(QString()).trimmed();
    if (name.isEmpty() || image.isEmpty() || link.isEmpty())
        return apiError(400, "invalid_sponsor", "Name, image URL, and link URL are required.");
    // An absent member becomes a null parameter, which keeps "not given" distinct from an empty
    // text.
    const auto optionalText = [&body](const char* key) {
        const std::optional<QString> value = body->text(key, NullMember::Absent);
        return value ? std::optional<QByteArray>(value->toUtf8()) : std::nullopt;
    };
    // The order of the appends is the numbering in both statements below: name, image and link are
    // $1 to $3, placement $4, active $5, weight $6, start $7 and end $8. A new column must be
    // added at the same place here and in both.
    SqlParams params{name.toUtf8(), image.toUtf8(), link.toUtf8()};
    params.append(optionalText("placement"));
    // The defaults hold for updates as well. An update replaces the whole row, so leaving out
    // "active" sets it to true, leaving out "weight" sets it to 1, and leaving out the placement
    // or a date clears it.
    params.append(body->flag("active").value_or(true) ? "true" : "false");
    params.append(QByteArray::number(body->whole("weight").value_or(1)));
    params.append(optionalText("starts_at"));
    params.append(optionalText("ends_at"));
    // The presence of "id" decides between update and insert. A malformed id is refused, not
    // treated as a new sponsor.
    if (const std::optional<QString> id = body->text("id")) {
        if (!isUuidText(*id))
            return apiError(404, "not_found", "Sponsor not found.");
        // Appended last, as $9, so that the insert below can use the same list with exactly its
        // eight parameters.
        params.append(id->toUtf8());
        // An id that matches no sponsor returns no row and gives 404; it does not create one.
        return consoleDone(runStatement(
            m_db, Caller::service(),
            "update public.sponsors set name = $1, image_url = $2, link_url = $3, placement = $4, active = "
            "$5::boolean, weight = $6::int, starts_at = $7, ends_at = $8 where id = $9::uuid returning id",
            params));
    }
    // "returning id" supplies the row `consoleDone` looks for. The new id itself is not in the
    // answer, which holds only ok.
    return consoleDone(runStatement(m_db, Caller::service(),
                                    "insert into public.sponsors (name, image_url, link_url, placement, "
                                    "active, weight, starts_at, ends_at) "
                                    "values ($1, $2, $3, $4, $5::boolean, $6::int, $7, $8) returning id",
                                    params));
}

HttpReply WebApiAdminConsole::deleteSponsor(const HttpRequest& request) {
    // The id comes from the query string, unlike in the POST handlers, which read it from the
    // body.
    const QString id = request.queryValue(QStringLiteral("id")).value_or(QString());
    if (!isUuidText(id))
        return apiError(404, "not_found", "Sponsor not found.");
    // Deleting the same sponsor a second time returns no row, so it is answered 404 and not ok.
    return consoleDone(runStatement(m_db, Caller::service(),
                                    "delete from public.sponsors where id = $1::uuid returning id",
                                    {id.toUtf8()}));
}

} // namespace dadav::devstack
