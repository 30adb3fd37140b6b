// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_admin_users.h"

#include "devstack/database.h"
#include "devstack/web_api.h"

namespace dadav::devstack {

namespace {

// The answer of one statement whose value is a JSON document.
HttpReply jsonAnswer(Database& db, const QByteArray& sql, const SqlParams& params = {}) {
    const std::optional<DbResult> result = runStatement(db, Caller::service(), sql, params);
    if (!result || result->rows.isEmpty() || !result->value(0, 0))
        return apiServerError();
    return HttpReply::jsonText(200, *result->value(0, 0));
}

// The most items one answer lists; `total` still counts them all.
constexpr int kKnivesListed = 10000;

} // namespace

std::optional<HttpReply> WebApiAdminUsers::handleStaff(const HttpRequest& request, const QString& subPath,
                                                       const Caller&) {
    if (subPath == u"admin/knives")
        return request.method == "GET" ? knives()
                                       : apiError(405, "method_not_allowed", "Method not allowed.");
    return std::nullopt;
}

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

} // namespace dadav::devstack
