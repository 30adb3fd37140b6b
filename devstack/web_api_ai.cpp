// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_ai.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_curator.h"

#include <QStringList>

namespace dadav::devstack {

namespace {

constexpr int kValueCreditsPerPiece = 2;
constexpr int kDraftCredits = 1;
// What a valued piece is worth here: a fixed figure, so that tests can name it.
constexpr const char* kFixedValue = "150";

} // namespace

std::optional<HttpReply> WebApiAi::handle(const HttpRequest& request, const QString& subPath,
                                          const Caller& caller) {
    if (subPath != u"vault/value-batch" && subPath != u"vault/draft-from-text")
        return std::nullopt;
    if (request.method != "POST")
        return apiError(405, "method_not_allowed", "Method not allowed.");
    const std::optional<ApiBody> body = ApiBody::of(request);
    if (!body)
        return apiError(400, "invalid_request", "A JSON body is required.");
    if (subPath == u"vault/draft-from-text")
        return draftFromText(*body, caller);
    return valueBatch(*body, caller);
}

HttpReply WebApiAi::draftFromText(const ApiBody& body, const Caller& caller) {
    const std::optional<QString> transcript = body.text("transcript");
    if (!transcript || transcript->trimmed().size() < 3)
        return apiError(400, "invalid_request", "A transcript is required.");
    Transaction tx(m_db, Caller::serviceFor(caller));
    bool failed = false;
    if (!chargeCredits(tx, caller.userId(), kDraftCredits, &failed)) {
        if (failed)
            return apiServerError();
        return apiError(402, "insufficient_credits", "You're out of AI credits.");
    }
    // The longest model named wins, so that "Paramilitary 2" is not read as "Para 3"'s neighbour.
    const DbResult hit = tx.exec("select c.draft::text from public.catalog_models c "
                                 "where position(lower(c.brand) in lower($1)) > 0 "
                                 "and position(lower(c.model) in lower($1)) > 0 "
                                 "order by length(c.model) desc, c.id limit 1",
                                 {transcript->toUtf8()});
    if (!hit.ok())
        return apiServerError();
    if (hit.rows.isEmpty()) // left uncommitted: the charge is undone
        return HttpReply::json(
            200,
            Json{{"drafted", false}, {"reason", "Name a maker and a model we know."}, {"refunded", true}});
    const Json draft = Json::parse(hit.value(0, 0).value_or(QByteArray("{}")).toStdString(), nullptr, false);
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"drafted", true}, {"draft", draft}});
}

HttpReply WebApiAi::valueBatch(const ApiBody& body, const Caller& caller) {
    const Json* ids = body.list("knife_ids");
    if (!ids || ids->size() > 6)
        return apiError(400, "invalid_request", "Send up to 6 knife_ids.");
    QStringList wanted;
    for (const Json& id : *ids) {
        if (!id.is_string())
            return apiError(400, "invalid_request", "knife_ids must be texts.");
        wanted << QString::fromStdString(id.get<std::string>());
    }
    const bool force = body.flag("force", NullMember::Absent).value_or(false);
    const QString member = caller.userId();
    Transaction tx(m_db, Caller::serviceFor(caller));
    // The caller's own pieces only, as bound parameters.
    const DbResult due =
        tx.exec("select k.id from public.knives k where k.user_id = $1 and k.id::text = any($2::text[]) "
                "and not k.is_archived and k.sold_at is null and coalesce(k.value_source, '') <> 'user' "
                "and ($3 = 'true' or k.value_updated_at is null) order by k.id",
                {member.toUtf8(), (u'{' + wanted.join(u',') + u'}').toUtf8(), force ? "true" : "false"});
    if (!due.ok())
        return apiServerError();
    int valued = 0;
    bool insufficient = false;
    for (int row = 0; row < due.rows.size(); ++row) {
        bool failed = false;
        if (!chargeCredits(tx, member, kValueCreditsPerPiece, &failed)) {
            if (failed)
                return apiServerError();
            insufficient = true;
            break;
        }
        const QByteArray id = due.value(row, 0).value_or(QByteArray());
        const DbResult set =
            tx.exec("update public.knives set current_value = $2::numeric, value_source = 'ai', "
                    "value_updated_at = now() where id = $1::uuid and user_id = $3",
                    {id, kFixedValue, member.toUtf8()});
        if (!set.ok())
            return apiServerError();
        ++valued;
    }
    if (tx.commit())
        return apiServerError();
    return HttpReply::json(200, Json{{"valued", valued}, {"insufficient_credits", insufficient}});
}

} // namespace dadav::devstack
