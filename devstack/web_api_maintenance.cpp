// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_maintenance.h"

#include "devstack/database.h"
#include "devstack/web_api.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

struct RecommendedCare {
    const char* category;
    const char* action;
    int days;
};

// The recommended check-ins per category; a category not listed gets the general inspection.
constexpr RecommendedCare kRecommendedCare[] = {
    {"knife", "sharpening", 90},
    {"knife", "pivot_lubrication", 180},
    {"knife", "inspection", 365},
    {"multitool", "sharpening", 120},
    {"multitool", "pivot_lubrication", 180},
    {"watch", "battery_replacement", 730},
    {"watch", "pressure_test", 365},
    {"watch", "movement_service", 1825},
    {"flashlight", "battery_check", 90},
    {"flashlight", "contact_cleaning", 180},
    {"zippo", "fuel_refill", 30},
    {"zippo", "flint_replacement", 180},
    {"pen", "ink_refill", 90},
};

HttpReply badDays() {
    return apiError(400, "invalid_interval", "Enter 1\u20133650 days.");
}

HttpReply notFound() {
    return apiError(404, "not_found", "Not found.");
}

HttpReply serverError() {
    return apiError(500, "server_error", "Something went wrong. Please try again.");
}

std::optional<QByteArray> uuidMember(const Json& body, const char* key) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    if (!uuid.match(text).hasMatch())
        return std::nullopt;
    return text.toUtf8();
}

// A whole JSON number from 1 to 3650; none for anything else.
std::optional<int> intervalMember(const Json& body) {
    const auto it = body.find("interval_days");
    if (it == body.end() || !it->is_number_integer())
        return std::nullopt;
    const auto days = it->get<std::int64_t>();
    if (days < 1 || days > 3650)
        return std::nullopt;
    return int(days);
}

// Whether the caller's row rules show the item (another member's item is not there for them).
std::optional<bool> ownsKnife(Transaction& tx, const QByteArray& knifeId) {
    const DbResult found = tx.exec("select 1 from public.knives where id = $1", {knifeId});
    if (!found.ok())
        return std::nullopt;
    return !found.rows.isEmpty();
}

} // namespace

std::optional<HttpReply> WebApiMaintenance::handle(const HttpRequest& request, const QString& subPath,
                                                   const Caller& caller) {
    if (subPath != u"reminders")
        return std::nullopt;
    const std::optional<Json> body = request.jsonBody();
    if (!body || !body->is_object())
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (request.method == "POST") {
        const auto automatic = body->find("auto");
        if (automatic != body->end() && automatic->is_boolean() && automatic->get<bool>()) {
            const auto knifeId = uuidMember(*body, "knife_id");
            return knifeId ? applyRecommended(*knifeId, caller) : notFound();
        }
        return create(*body, caller);
    }
    if (request.method == "PATCH")
        return change(*body, caller);
    if (request.method == "DELETE")
        return remove(*body, caller);
    return apiError(405, "method_not_allowed", "Method not allowed.");
}

HttpReply WebApiMaintenance::create(const Json& body, const Caller& caller) {
    const auto knifeId = uuidMember(body, "knife_id");
    const auto action = body.find("action_type");
    if (!knifeId)
        return notFound();
    if (action == body.end() || !action->is_string() || action->get_ref<const std::string&>().empty() ||
        action->get_ref<const std::string&>().size() > 64)
        return apiError(400, "invalid_request", "Choose an action.");
    const auto days = intervalMember(body);
    if (!days)
        return badDays();
    Transaction tx(m_db, caller);
    const auto owns = ownsKnife(tx, *knifeId);
    if (!owns)
        return serverError();
    if (!*owns)
        return notFound();
    const DbResult saved =
        tx.exec("insert into public.maintenance_reminders (knife_id, action_type, interval_days, next_due) "
                "values ($1, $2, $3::integer, (now() at time zone 'utc')::date + $3::integer) "
                "on conflict (knife_id, action_type) do update set interval_days = excluded.interval_days, "
                "next_due = excluded.next_due returning id",
                {*knifeId, QByteArray::fromStdString(action->get<std::string>()), QByteArray::number(*days)});
    if (!saved.ok() || tx.commit())
        return serverError();
    return HttpReply::json(
        200, Json{{"ok", true}, {"id", saved.value(0, 0).value_or(QByteArray()).toStdString()}});
}

HttpReply WebApiMaintenance::applyRecommended(const QByteArray& knifeId, const Caller& caller) {
    Transaction tx(m_db, caller);
    const DbResult knife = tx.exec("select category from public.knives where id = $1", {knifeId});
    if (!knife.ok())
        return serverError();
    if (knife.rows.isEmpty())
        return notFound();
    const QByteArray category = knife.value(0, 0).value_or(QByteArray("knife"));
    QList<RecommendedCare> set;
    for (const RecommendedCare& care : kRecommendedCare) {
        if (category == care.category)
            set.append(care);
    }
    if (set.isEmpty())
        set.append({"", "inspection", 365});
    int created = 0;
    for (const RecommendedCare& care : set) {
        const DbResult added = tx.exec(
            "insert into public.maintenance_reminders (knife_id, action_type, interval_days, next_due) "
            "values ($1, $2, $3::integer, (now() at time zone 'utc')::date + $3::integer) "
            "on conflict (knife_id, action_type) do nothing returning id",
            {knifeId, QByteArray(care.action), QByteArray::number(care.days)});
        if (!added.ok())
            return serverError();
        created += int(added.rows.size());
    }
    if (tx.commit())
        return serverError();
    return HttpReply::json(200, Json{{"ok", true}, {"created", created}});
}

HttpReply WebApiMaintenance::change(const Json& body, const Caller& caller) {
    const auto id = uuidMember(body, "id");
    if (!id)
        return notFound();
    const bool hasDays = body.contains("interval_days");
    const auto enabled = body.find("enabled");
    const bool hasEnabled = enabled != body.end();
    if (!hasDays && !hasEnabled)
        return apiError(400, "invalid_request", "Nothing to change.");
    const auto days = hasDays ? intervalMember(body) : std::nullopt;
    if (hasDays && !days)
        return badDays();
    if (hasEnabled && !enabled->is_boolean())
        return apiError(400, "invalid_request", "enabled must be true or false.");
    const std::optional<QByteArray> daysParam =
        days ? std::optional<QByteArray>(QByteArray::number(*days)) : std::nullopt;
    const std::optional<QByteArray> enabledParam =
        hasEnabled ? std::optional<QByteArray>(enabled->get<bool>() ? "true" : "false") : std::nullopt;
    Transaction tx(m_db, caller);
    const DbResult changed = tx.exec("update public.maintenance_reminders "
                                     "set interval_days = coalesce($2::integer, interval_days), "
                                     "enabled = coalesce($3::boolean, enabled) where id = $1 returning id",
                                     {*id, daysParam, enabledParam});
    if (!changed.ok())
        return serverError();
    if (changed.rows.isEmpty())
        return notFound();
    if (tx.commit())
        return serverError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiMaintenance::remove(const Json& body, const Caller& caller) {
    const auto id = uuidMember(body, "id");
    if (!id)
        return notFound();
    Transaction tx(m_db, caller);
    const DbResult removed =
        tx.exec("delete from public.maintenance_reminders where id = $1 returning id", {*id});
    if (!removed.ok())
        return serverError();
    if (removed.rows.isEmpty())
        return notFound();
    if (tx.commit())
        return serverError();
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
