// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_maintenance.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Answers the care-reminder endpoint: handle() reads the JSON body and picks a method by HTTP
// verb, with POST either saving one reminder or adding a set from the table below. Each method
// checks its input first and then works in one transaction opened as the caller, so the database's
// row rules decide which items and reminders are visible. A statement that finds no row therefore
// becomes a 404, without telling whether the row is missing or belongs to someone else. Changes
// stand only once commit() returns no error.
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

// Yields none for a missing or malformed id. The callers answer that with 404, the same as for an
// unknown id, and the text never reaches a query.
std::optional<QByteArray> uuidMember(const ApiBody& body, const char* key) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const std::optional<QString> text = body.text(key);
    if (!text || !uuid.match(*text).hasMatch())
        return std::nullopt;
    return text->toUtf8();
}

// A whole number from 1 to 3650; none when absent or out of range.
std::optional<int> intervalMember(const ApiBody& body) {
    const std::optional<qint64> days = body.whole("interval_days");
    if (!days || *days < 1 || *days > 3650)
        return std::nullopt;
    // The range check above makes the narrowing from 64 bits lossless.
    return int(*days);
}

// Whether the caller's row rules show the item (another member's item is not there for them).
std::optional<bool> ownsKnife(Transaction& tx, const QByteArray& knifeId) {
    const DbResult found = tx.exec("select 1 from public.knives where id = $1", {knifeId});
    // None means that the query failed and false that no row is visible. Callers must test for
    // none first, or a database error would be reported as a 404.
    if (!found.ok())
        return std::nullopt;
    return !found.rows.isEmpty();
}

} // namespace

std::optional<HttpReply> WebApiMaintenance::handle(const HttpRequest& request, const QString& subPath,
                                                   const Caller& caller) {
    if (subPath != u"reminders")
        return std::nullopt;
    // The body is read before the method is looked at, so every verb needs one, DELETE included; a
    // GET without a body gets this 400 and not the 405.
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (request.method == "POST") {
        // With "auto" true only "knife_id" is read; an action or interval sent along is ignored.
        if (body->flag("auto").value_or(false)) {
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

HttpReply WebApiMaintenance::create(const ApiBody& body, const Caller& caller) {
    const auto knifeId = uuidMember(body, "knife_id");
    const std::optional<QString> action = body.text("action_type");
    if (!knifeId)
        return notFound();
    // The limit counts UTF-8 bytes, not characters: 64 ASCII letters pass, while 40 two-byte
    // letters make 80 and are refused.
    if (!action || action->isEmpty() || action->toUtf8().size() > 64)
        return apiError(400, "invalid_request", "Choose an action.");
    const auto days = intervalMember(body);
    if (!days)
        return badDays();
    Transaction tx(m_db, caller);
    const auto owns = ownsKnife(tx, *knifeId);
    if (!owns)
        return apiServerError();
    if (!*owns)
        return notFound();
    // The due date is today's UTC date plus the interval: 90 days saved on 1 March fall due on 30
    // May. For an action the item already has, the same row is updated and its id returned. The
    // update does not touch "enabled", so a reminder that was switched off stays off.
    const DbResult saved =
        tx.exec("insert into public.maintenance_reminders (knife_id, action_type, interval_days, next_due) "
                "values ($1, $2, $3::integer, (now() at time zone 'utc')::date + $3::integer) "
                "on conflict (knife_id, action_type) do update set interval_days = excluded.interval_days, "
                "next_due = excluded.next_due returning id",
                {*knifeId, action->toUtf8(), QByteArray::number(*days)});
    if (!saved.ok() || tx.commit())
        return apiServerError();
    return HttpReply::json(
        200, Json{{"ok", true}, {"id", saved.value(0, 0).value_or(QByteArray()).toStdString()}});
}

// Adds the recommended reminders for the item's category in one transaction, so a failure part way
// keeps none of them. Reminders the item already has are left as they are, which makes a repeated
// call harmless: it answers 0 created.
HttpReply WebApiMaintenance::applyRecommended(const QByteArray& knifeId, const Caller& caller) {
    Transaction tx(m_db, caller);
    // Also serves as the ownership check, so ownsKnife() is not needed: an item hidden by the row
    // rules gives no row.
    const DbResult knife = tx.exec("select category from public.knives where id = $1", {knifeId});
    if (!knife.ok())
        return apiServerError();
    if (knife.rows.isEmpty())
        return notFound();
    // Only a null category is treated as a knife, which gives three reminders. A category that is
    // set but not in the table gets the single inspection below.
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
        // "do nothing" keeps the interval and due date the member already has, where create()
        // would overwrite them. A skipped row returns no id, so the row count adds 0: a knife that
        // already has "sharpening" ends with 2 created.
        const DbResult added = tx.exec(
            "insert into public.maintenance_reminders (knife_id, action_type, interval_days, next_due) "
            "values ($1, $2, $3::integer, (now() at time zone 'utc')::date + $3::integer) "
            "on conflict (knife_id, action_type) do nothing returning id",
            {knifeId, QByteArray(care.action), QByteArray::number(care.days)});
        if (!added.ok())
            return apiServerError();
        created += int(added.rows.size());
    }
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}, {"created", created}});
}

HttpReply WebApiMaintenance::change(const ApiBody& body, const Caller& caller) {
    const auto id = uuidMember(body, "id");
    if (!id)
        return notFound();
    // Presence is noted apart from validity, so an "interval_days" of 0 is refused as a bad
    // interval and not mistaken for an absent one.
    const bool hasDays = body.has("interval_days");
    const std::optional<bool> enabled = body.flag("enabled");
    if (!hasDays && !enabled)
        return apiError(400, "invalid_request", "Nothing to change.");
    const auto days = hasDays ? intervalMember(body) : std::nullopt;
    if (hasDays && !days)
        return badDays();
    // An absent value is passed as null, for which coalesce() in the update keeps the stored
    // value. One statement thus serves a change of either member or both.
    const std::optional<QByteArray> daysParam =
        days ? std::optional<QByteArray>(QByteArray::number(*days)) : std::nullopt;
    const std::optional<QByteArray> enabledParam =
        enabled ? std::optional<QByteArray>(*enabled ? "true" : "false") : std::nullopt;
    Transaction tx(m_db, caller);
    // The statement does not set next_due, so a new interval leaves the current due date in place;
    // create() is the one that restarts it. The returned id shows whether any row matched.
    const DbResult changed = tx.exec("update public.maintenance_reminders "
                                     "set interval_days = coalesce($2::integer, interval_days), "
                                     "enabled = coalesce($3::boolean, enabled) where id = $1 returning id",
                                     {*id, daysParam, enabledParam});
    if (!changed.ok())
        return apiServerError();
    if (changed.rows.isEmpty())
        return notFound();
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApiMaintenance::remove(const ApiBody& body, const Caller& caller) {
    const auto id = uuidMember(body, "id");
    if (!id)
        return notFound();
    Transaction tx(m_db, caller);
    // The returned id tells a real removal from a miss, so deleting the same reminder twice gives
    // 200 and then 404.
    const DbResult removed =
        tx.exec("delete from public.maintenance_reminders where id = $1 returning id", {*id});
    if (!removed.ok())
        return apiServerError();
    if (removed.rows.isEmpty())
        return notFound();
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"ok", true}});
}

} // namespace dadav::devstack
