// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api.h"
#include "devstack/web_api_import.h"

#include "devstack/auth_service.h"
#include "devstack/database.h"
#include "devstack/storage_service.h"
#include "devstack/web_api_account.h"
#include "devstack/web_api_admin.h"
#include "devstack/web_api_ai.h"
#include "devstack/web_api_body.h"
#include "devstack/web_api_catalog.h"
#include "devstack/web_api_compare.h"
#include "devstack/web_api_contest_fights.h"
#include "devstack/web_api_creator_giveaways.h"
#include "devstack/web_api_curator.h"
#include "devstack/web_api_ebay.h"
#include "devstack/web_api_editor.h"
#include "devstack/web_api_giveaways.h"
#include "devstack/web_api_intake.h"
#include "devstack/web_api_invites.h"
#include "devstack/web_api_loans.h"
#include "devstack/web_api_maintenance.h"
#include "devstack/web_api_market.h"
#include "devstack/web_api_provenance.h"
#include "devstack/web_api_reference.h"
#include "devstack/web_api_shows.h"
#include "devstack/web_api_social.h"
#include "devstack/web_api_tiers.h"
#include "devstack/web_api_trading.h"
#include "devstack/web_api_vazez.h"
#include "devstack/web_api_wishlist.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Either member blocked the other: the schema's rules refuse their messages.
HttpReply blockedRefusal() {
    return apiError(403, "blocked", "You can't message this member.");
}

// Share-safe columns copied from a shared item into the member's vault or wishlist.
constexpr const char* kSharedKnifeColumns =
    "category, brand, model, blade_steel, variant, year_of_make, blade_shape, blade_length_mm, "
    "blade_thickness_mm, "
    "blade_grind, handle_material, handle_length_mm, weight_g, blade_finish, blade_color, scale_color, "
    "damascus_pattern, pocket_clip, clip_material, lock_type, opener, bearings, cover_image_url, specs";
constexpr const char* kSharedWishColumns = "category, brand, model, variant, blade_steel, blade_shape, "
                                           "blade_length_mm, blade_thickness_mm, blade_grind, "
                                           "blade_finish, blade_color, handle_material, scale_color, "
                                           "damascus_pattern, pocket_clip, lock_type, opener, "
                                           "bearings, weight_g, cover_image_url, specs";

// The terms version the service records on acceptance.
constexpr const char* kTermsVersion = "2026-06-19";
// What one message may hold: a thread or a conversation list read a page of them at a time, so each
// page stays small whatever the members wrote.
constexpr qsizetype kMaxMessageBody = 4000;
constexpr qsizetype kMaxAttachmentBytes = 4096;

// The member's staff conversation, created on first use; its id, or none on a database failure.
std::optional<QByteArray> staffConversation(Transaction& tx, const QByteArray& member) {
    const DbResult found = tx.exec("select c.id from public.conversations c "
                                   "join public.conversation_members m on m.conversation_id = c.id "
                                   "where c.is_staff and m.user_id = $1 order by c.created_at limit 1",
                                   {member});
    if (!found.ok()) {
        return std::nullopt;
    }
    if (!found.rows.isEmpty()) {
        return found.value(0, 0);
    }
    const DbResult created =
        tx.exec("with c as (insert into public.conversations (title, is_staff) values ('DADAV', true) "
                "returning id) insert into public.conversation_members (conversation_id, user_id) "
                "select c.id, $1 from c returning conversation_id",
                {member});
    return created.ok() ? created.value(0, 0) : std::nullopt;
}

} // namespace

HttpReply apiError(int status, const char* error, const char* message) {
    return HttpReply::json(status, Json{{"error", error}, {"message", message}});
}

HttpReply apiServerError() {
    return apiError(500, "server_error", "Something went wrong. Please try again.");
}

bool isUuidText(const QString& text) {
    static const QRegularExpression rule(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return rule.match(text).hasMatch();
}

std::optional<DbResult> runStatement(Database& db, const Caller& caller, const QByteArray& sql,
                                     const SqlParams& params) {
    Transaction tx(db, caller);
    if (tx.startError()) {
        return std::nullopt;
    }
    DbResult result = tx.exec(sql, params);
    if (!result.ok() || tx.commit()) {
        if (!result.ok()) {
            qWarning("web api: %s %s", result.error->code.constData(), qUtf8Printable(result.error->message));
        }
        return std::nullopt;
    }
    return result;
}

std::optional<HttpReply> barredReply(Database& db, const Caller& caller, bool board) {
    const std::optional<DbResult> barred = runStatement(
        db, Caller::serviceFor(caller), "select public.caller_barred(false), public.caller_barred(true)");
    if (!barred || barred->rows.isEmpty())
        return apiServerError();
    if (barred->value(0, 0) == QByteArray("t"))
        return apiError(403, "banned", "Your account has been suspended.");
    if (board && barred->value(0, 1) == QByteArray("t"))
        return apiError(403, "suspended", "Your access to The Case is suspended.");
    return std::nullopt;
}

WebApi::WebApi(Database& db, const AuthService& auth, StorageService& storage, QString shareBase)
    : m_db(db)
    , m_auth(auth)
    , m_storage(storage)
    , m_shareBase(std::move(shareBase)) {}

HttpReply WebApi::handle(const HttpRequest& request, const QString& subPath) {
    HttpReply refusal;
    const std::optional<Caller> caller =
        request.bearerToken().isEmpty() ? std::nullopt : m_auth.callerFor(request, false, &refusal);
    // The live draw is shown to signed-out viewers too.
    if ((!caller || !caller->isMember()) && subPath == u"giveaways/presence" && request.method == "GET") {
        return WebApiGiveaways(m_db).presenceState(Caller{});
    }
    // A referral link is visited before anyone signs in.
    if ((!caller || !caller->isMember()) && subPath == u"referrals/visit" && request.method == "POST") {
        return WebApiInvites(m_db, m_shareBase).visit(request);
    }
    if (!caller || !caller->isMember()) {
        return apiError(401, "unauthorized", "Sign in to continue.");
    }
    try {
        return route(request, subPath, *caller);
    } catch (const ApiRefusal& refused) {
        return refused.reply();
    }
}

std::optional<HttpReply> WebApi::ebaySite(const HttpRequest& request) {
    if (!WebApiEbay::covers(request.path))
        return std::nullopt;
    HttpReply refusal;
    const std::optional<Caller> caller =
        request.bearerToken().isEmpty() ? std::nullopt : m_auth.callerFor(request, false, &refusal);
    return WebApiEbay(m_db).site(request, caller ? &*caller : nullptr);
}

HttpReply WebApi::mergeCodes(const HttpRequest& request) {
    return WebApiAccount(m_db).mergeCodes(request);
}

HttpReply WebApi::route(const HttpRequest& request, const QString& subPath, const Caller& caller) {
    const QByteArray& method = request.method;
    static const QRegularExpression shareRule(QStringLiteral("^knives/([^/]+)/share$"));
    const auto shareMatch = shareRule.match(subPath);
    auto only = [&](const char* wanted, auto&& handler) {
        return method == wanted ? handler() : apiError(405, "method_not_allowed", "Method not allowed.");
    };
    if (auto editor = WebApiEditor(m_db).handle(request, subPath, caller))
        return *editor;
    if (auto intake = WebApiIntake(m_db, m_storage).handle(request, subPath, caller))
        return *intake;
    if (auto catalog = WebApiCatalog(m_db).handle(request, subPath, caller))
        return *catalog;
    if (auto vazez = WebApiVazez(m_db).handle(request, subPath, caller))
        return *vazez;
    if (auto compare = WebApiCompare(m_db).handle(request, subPath, caller))
        return *compare;
    if (auto reference = WebApiReference(m_db).handle(request, subPath, caller))
        return *reference;
    if (auto maintenance = WebApiMaintenance(m_db).handle(request, subPath, caller))
        return *maintenance;
    if (auto loans = WebApiLoans(m_db).handle(request, subPath, caller))
        return *loans;
    if (auto market = WebApiMarket(m_db).handle(request, subPath, caller))
        return *market;
    if (auto tiers = WebApiTiers(m_db).handle(request, subPath, caller))
        return *tiers;
    if (auto trading = WebApiTrading(m_db, m_aiControls).handle(request, subPath, caller))
        return *trading;
    if (auto shows = WebApiShows(m_db).handle(request, subPath, caller))
        return *shows;
    if (auto ai = WebApiAi(m_db, m_storage, m_aiControls, m_auth.issuer()).handle(request, subPath, caller))
        return *ai;
    if (auto provenance = WebApiProvenance(m_db).handle(request, subPath, caller))
        return *provenance;
    if (auto wishlist = WebApiWishlist(m_db, m_shareBase).handle(request, subPath, caller))
        return *wishlist;
    if (auto social = WebApiSocial(m_db).handle(request, subPath, caller))
        return *social;
    if (auto invites = WebApiInvites(m_db, m_shareBase).handle(request, subPath, caller))
        return *invites;
    if (auto ebay = WebApiEbay(m_db).handle(request, subPath, caller))
        return *ebay;
    if (auto account = WebApiAccount(m_db).handle(request, subPath, caller))
        return *account;
    if (auto giveaways = WebApiGiveaways(m_db).handle(request, subPath, caller))
        return *giveaways;
    if (auto creators = WebApiCreators(m_db).handle(request, subPath, caller))
        return *creators;
    if (auto hosted = WebApiCreatorGiveaways(m_db).handle(request, subPath, caller))
        return *hosted;
    if (auto contest = WebApiContest(m_db).handle(request, subPath, caller))
        return *contest;
    if (auto fights = WebApiFights(m_db).handle(request, subPath, caller))
        return *fights;
    if (std::optional<HttpReply> reply = WebApiImport(m_db).handle(request, subPath, caller)) {
        return *reply;
    }
    if (subPath == u"app/seen") {
        return only("POST", [&] { return appSeen(request, caller); });
    }
    if (subPath == u"media") {
        return only("GET", [&] { return media(request, caller); });
    }
    if (shareMatch.hasMatch()) {
        return only("POST", [&] { return share(shareMatch.captured(1), caller); });
    }
    if (subPath == u"knives/add-shared") {
        return only("POST", [&] { return addShared(request, caller); });
    }
    if (subPath == u"vault/value-status") {
        return only("GET", [&] { return valueStatus(caller); });
    }
    if (subPath == u"vault/value-remaining") {
        return only("POST", [&] { return valueRemaining(caller); });
    }
    if (subPath == u"settings/notifications") {
        return only("PATCH", [&] { return notifications(request, caller); });
    }
    if (subPath == u"legal/accept") {
        return only("POST", [&] { return acceptTerms(caller, "terms_accepted_at"); });
    }
    if (subPath == u"legal/case-accept") {
        return only("POST", [&] { return acceptTerms(caller, "case_terms_accepted_at"); });
    }
    if (subPath == u"conversations") {
        return only("POST", [&] { return startConversation(request, caller); });
    }
    if (subPath == u"conversations/staff") {
        return only("POST", [&] { return startStaffConversation(caller); });
    }
    static const QRegularExpression messagesRule(QStringLiteral("^conversations/([^/]+)/messages$"));
    if (const auto messagesMatch = messagesRule.match(subPath); messagesMatch.hasMatch()) {
        return only("POST", [&] { return sendMessage(messagesMatch.captured(1), request, caller); });
    }
    if (std::optional<HttpReply> curator = WebApiCurator(m_db).handle(request, subPath, caller)) {
        return *curator;
    }
    if (subPath == u"presence/ping") {
        return only("POST", [&] { return presencePing(request, caller); });
    }
    if (std::optional<HttpReply> admin = WebApiAdmin(m_db).handle(request, subPath, caller))
        return *admin;
    return apiError(404, "not_found", "Not found.");
}

HttpReply WebApi::appSeen(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    static const QStringList platforms = {QStringLiteral("ios"), QStringLiteral("android"),
                                          QStringLiteral("windows"), QStringLiteral("macos")};
    const QString platform = body ? body->text("platform").value_or(QString()) : QString();
    if (!platforms.contains(platform)) {
        return apiError(400, "invalid_platform", "Unknown platform.");
    }
    const auto result =
        runStatement(m_db, caller,
                     "insert into public.app_presence (user_id, platform) values (auth.uid(), $1) "
                     "on conflict (user_id, platform) do update set last_seen_at = now()",
                     {platform.toUtf8()});
    return result ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
}

HttpReply WebApi::media(const HttpRequest& request, const Caller& caller) {
    const QString bucket =
        request.queryValue(QStringLiteral("bucket")).value_or(QStringLiteral("private-media"));
    const QString path = request.queryValue(QStringLiteral("path")).value_or(QString());
    const QString owner = path.section(u'/', 0, 0);
    const bool memberBucket = bucket == u"private-media" || bucket == u"knife-covers";
    // Covers of shared items may be seen by other members; private media only by their owner.
    const bool allowed = memberBucket && StorageService::validPath(path) && isUuidText(owner) &&
                         (bucket == u"knife-covers" || m_storage.canRead(caller, bucket, path));
    const std::optional<StoredObject> object = allowed ? m_storage.info(bucket, path) : std::nullopt;
    const std::optional<QByteArray> data = object ? m_storage.bytes(bucket, path) : std::nullopt;
    if (!data || !object->contentType.startsWith(u"image/")) {
        return apiError(404, "image_unavailable", "Image unavailable");
    }
    const QByteArray etag =
        "\"dadav-media-v1-" + QCryptographicHash::hash(*data, QCryptographicHash::Sha256).toHex() + '"';
    const bool revalidate = request.header("x-dadav-media-cache") == "revalidate-v1";
    HttpReply reply;
    if (revalidate && request.header("if-none-match") == etag) {
        reply.status = 304;
    } else {
        reply.body = *data;
        reply.with("Content-Type", object->contentType.toUtf8());
    }
    reply.with("ETag", etag)
        .with("x-dadav-media-owner", owner.toUtf8())
        .with("Cache-Control", "private, no-cache");
    return reply;
}

HttpReply WebApi::share(const QString& knifeId, const Caller& caller) {
    if (!isUuidText(knifeId)) {
        return apiError(404, "not_found", "Item not found.");
    }
    Transaction tx(m_db, caller);
    const DbResult owned = tx.exec("select 1 from public.knives where id = $1", {knifeId.toUtf8()});
    if (!owned.ok()) {
        return apiServerError();
    }
    if (owned.rows.isEmpty()) {
        return apiError(404, "not_found", "Item not found.");
    }
    const DbResult token =
        tx.exec("insert into public.knife_shares (token, knife_id) values ($2, $1) "
                "on conflict (knife_id) do update set knife_id = excluded.knife_id returning token",
                {knifeId.toUtf8(), randomToken(18).toUtf8()});
    if (!token.ok() || tx.commit()) {
        return apiServerError();
    }
    const QString value = QString::fromUtf8(token.value(0, 0).value_or(QByteArray()));
    return HttpReply::json(200,
                           Json{{"url", QString(m_shareBase + QStringLiteral("/k/") + value).toStdString()},
                                {"token", value.toStdString()}});
}

HttpReply WebApi::addShared(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> shareToken = body ? body->text("token") : std::nullopt;
    if (!shareToken) {
        return apiError(400, "invalid_request", "A share token is required.");
    }
    const QByteArray token = shareToken->toUtf8();
    const std::optional<QString> listId = body->text("listId");
    Transaction tx(m_db, caller);
    DbResult inserted;
    if (listId) {
        const QByteArray list = listId->toUtf8();
        const DbResult owned = tx.exec("select 1 from public.wishlists where id::text = $1", {list});
        if (!owned.ok() || owned.rows.isEmpty()) {
            return apiError(404, "list_not_found", "That wishlist was not found.");
        }
        inserted = tx.exec(QByteArray("insert into public.wishlist_items (list_id, ") + kSharedWishColumns +
                               ") select $2::uuid, " + kSharedWishColumns +
                               " from public.get_shared_knife($1) limit 1 returning id",
                           {token, list});
    } else {
        inserted = tx.exec(QByteArray("insert into public.knives (") + kSharedKnifeColumns + ") select " +
                               kSharedKnifeColumns + " from public.get_shared_knife($1) limit 1 returning id",
                           {token});
    }
    if (!inserted.ok()) {
        return apiServerError();
    }
    if (inserted.rows.isEmpty()) {
        return apiError(404, "share_not_found", "This share link is no longer available.");
    }
    if (tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"id", inserted.value(0, 0).value_or(QByteArray()).toStdString()}});
}

HttpReply WebApi::valueStatus(const Caller& caller) {
    const auto result = runStatement(m_db, caller,
                                     "select count(*) from public.knives where current_value is null "
                                     "and not is_archived and sold_at is null",
                                     {});
    return result ? HttpReply::json(200, Json{{"unvalued", result->value(0, 0).value_or("0").toLongLong()}})
                  : apiServerError();
}

// A fixed rule instead of a market lookup: the item's own reference price, else a category default.
// Items out on an open loan are left for later, as their rows refuse changes until the loan ends.
HttpReply WebApi::valueRemaining(const Caller& caller) {
    const auto result = runStatement(m_db, caller, R"(
        with valued as (
            update public.knives k set
                current_value = v.value,
                current_value_low = round(v.value * 0.85, 2),
                current_value_high = round(v.value * 1.15, 2),
                value_sample_size = 0,
                value_source = 'estimate',
                value_updated_at = now()
            from (select id, coalesce(retail_price, msrp, purchase_price,
                         case category when 'watch' then 250 when 'knife' then 120 when 'bag' then 90
                                       when 'multitool' then 80 when 'flashlight' then 70 when 'pen' then 60
                                       when 'prybar' then 55 when 'wallet' then 50 when 'fidget' then 45
                                       when 'zippo' then 40 when 'compass' then 35 when 'coin' then 30
                                       when 'bead' then 30 when 'notebook' then 25 when 'keychain' then 20
                                       else 40 end)::numeric as value
                  from public.knives) v
            where v.id = k.id and k.current_value is null and not k.is_archived and k.sold_at is null
              and not exists (select 1 from public.loans l where l.knife_id = k.id and l.state in ('pending', 'active'))
            returning 1)
        select count(*) from valued)",
                                     {});
    return result ? HttpReply::json(
                        200, Json{{"ok", true}, {"valued", result->value(0, 0).value_or("0").toLongLong()}})
                  : apiServerError();
}

HttpReply WebApi::notifications(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<bool> wanted = body ? body->flag("notif_email") : std::nullopt;
    if (!wanted) {
        return apiError(400, "invalid_request", "notif_email must be true or false.");
    }
    const bool enabled = *wanted;
    const auto result =
        runStatement(m_db, caller, "update public.profiles set notif_email = $1 where id = auth.uid()",
                     {enabled ? "true" : "false"});
    return result ? HttpReply::json(200, Json{{"ok", true}, {"notif_email", enabled}}) : apiServerError();
}

HttpReply WebApi::presencePing(const HttpRequest& request, const Caller& caller) {
    const std::optional<Json> body = request.jsonBody();
    if (!body || !(body->is_object() || body->is_null())) {
        return apiError(400, "invalid_request", "Expected a JSON object.");
    }
    const bool visit = body->is_object() && ApiBody(*body).flag("visit").value_or(false);
    if (visit) {
        const auto result =
            runStatement(m_db, caller,
                         "insert into public.app_presence (user_id, platform, visits) "
                         "values (auth.uid(), 'web', 1) on conflict (user_id, platform) do update "
                         "set visits = app_presence.visits + 1, last_seen_at = now()",
                         {});
        if (!result) {
            return apiServerError();
        }
    }
    return HttpReply::json(200, Json{{"ok", true}});
}

HttpReply WebApi::acceptTerms(const Caller& caller, const char* column) {
    const QByteArray sql = column == std::string_view("terms_accepted_at")
                               ? "update public.profiles set terms_version = $2, terms_accepted_at = now() "
                                 "where id = $1"
                               : "update public.profiles set case_terms_accepted_at = now() where id = $1 "
                                 "and $2::text is not null";
    const auto result =
        runStatement(m_db, Caller::serviceFor(caller), sql, {caller.userId().toUtf8(), kTermsVersion});
    return result ? HttpReply::json(200, Json{{"ok", true}}) : apiServerError();
}

HttpReply WebApi::startConversation(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const Json* ids = body ? body->list("member_ids") : nullptr;
    if (!ids || ids->size() != 1 || !(*ids)[0].is_string() ||
        !isUuidText(QString::fromStdString((*ids)[0].get<std::string>()))) {
        return apiError(400, "invalid_request", "member_ids must hold one member id.");
    }
    const QByteArray me = caller.userId().toUtf8();
    const QByteArray peer = QByteArray::fromStdString((*ids)[0].get<std::string>());
    if (peer == me) {
        return apiError(400, "invalid_request", "You cannot message yourself.");
    }
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError()) {
        return apiServerError();
    }
    const DbResult exists = tx.exec("select 1 from public.profiles where id = $1", {peer});
    if (!exists.ok()) {
        return apiServerError();
    }
    if (exists.rows.isEmpty()) {
        return apiError(404, "not_found", "Member not found.");
    }
    // Also when their conversation already exists: a block closes it to both.
    const DbResult blocked = tx.exec("select public.members_blocked($1, $2)", {me, peer});
    if (!blocked.ok()) {
        return apiServerError();
    }
    if (blocked.value(0, 0) == QByteArray("t")) {
        return blockedRefusal();
    }
    // One direct conversation per pair: a repeated start answers the same one.
    DbResult found =
        tx.exec("select c.id from public.conversations c "
                "join public.conversation_members a on a.conversation_id = c.id and a.user_id = $1 "
                "join public.conversation_members b on b.conversation_id = c.id and b.user_id = $2 "
                "where not c.is_group and not c.is_staff order by c.created_at limit 1",
                {me, peer});
    if (found.ok() && found.rows.isEmpty()) {
        found = tx.exec("with c as (insert into public.conversations default values returning id) "
                        "insert into public.conversation_members (conversation_id, user_id) "
                        "select c.id, u from c, unnest(array[$1::uuid, $2::uuid]) u "
                        "returning conversation_id",
                        {me, peer});
    }
    if (!found.ok() || found.rows.isEmpty() || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"id", found.value(0, 0).value_or(QByteArray()).toStdString()}});
}

HttpReply WebApi::startStaffConversation(const Caller& caller) {
    Transaction tx(m_db, Caller::serviceFor(caller));
    const std::optional<QByteArray> id =
        tx.startError() ? std::nullopt : staffConversation(tx, caller.userId().toUtf8());
    if (!id || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"id", id->toStdString()}});
}

HttpReply WebApi::sendMessage(const QString& conversationId, const HttpRequest& request,
                              const Caller& caller) {
    if (!isUuidText(conversationId)) {
        return apiError(404, "not_found", "Conversation not found.");
    }
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> text = body ? body->text("body") : std::nullopt;
    if (!text) {
        return apiError(400, "invalid_request", "body must be text and attachment an object.");
    }
    if (text->size() > kMaxMessageBody) {
        return apiError(400, "invalid_request", "A message is at most 4000 characters.");
    }
    const Json* attachment = body->object("attachment", NullMember::Absent);
    if (attachment && dumpJson(*attachment).size() > kMaxAttachmentBytes) {
        return apiError(400, "invalid_request", "An attachment is at most 4096 bytes.");
    }
    const QByteArray me = caller.userId().toUtf8();
    Transaction tx(m_db, Caller::serviceFor(caller));
    if (tx.startError()) {
        return apiServerError();
    }
    const DbResult member = tx.exec("select 1 from public.conversation_members "
                                    "where conversation_id = $1 and user_id = $2",
                                    {conversationId.toUtf8(), me});
    if (!member.ok()) {
        return apiServerError();
    }
    if (member.rows.isEmpty()) {
        return apiError(404, "not_found", "Conversation not found.");
    }
    const DbResult sent =
        tx.exec("with m as (insert into public.messages (conversation_id, sender_id, body, attachment) "
                "values ($1, $2, $3, $4::jsonb) returning id, created_at) "
                "update public.conversations c set last_message_at = m.created_at from m where c.id = $1 "
                "returning m.id",
                {conversationId.toUtf8(), me, text->toUtf8(),
                 attachment ? std::optional(dumpJson(*attachment)) : std::optional<QByteArray>()});
    if (!sent.ok() && sent.error->code == "42501") {
        return blockedRefusal();
    }
    if (!sent.ok() || sent.rows.isEmpty() || tx.commit()) {
        return apiServerError();
    }
    return HttpReply::json(200, Json{{"id", sent.value(0, 0).value_or(QByteArray()).toStdString()}});
}

} // namespace dadav::devstack
