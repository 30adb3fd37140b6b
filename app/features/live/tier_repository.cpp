// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/tier_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_failure.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/live/studio_image.h"
#include "features/live/tier_json.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace dadav {

using namespace tier_json;

namespace {

// Loads, saves and publishes tier boards, and runs their placements and votes on the server. Owner
// calls query the tables directly by board or user id; calls made with a share token go through
// named database functions by way of call(). Board replies pass through the sanitizers, so callers
// receive records within the limits of tier_records.h. The methods that talk to a server are
// coroutines, and a failed request reaches the awaiting caller as an exception, while an empty
// optional stands for a reply that holds no usable answer.
const QString kTable = QStringLiteral("live_tier_lists");
// The columns normalizeTierList reads. id and share_token must stay in the list, because it throws
// when either is not text.
const QString kBoardColumns = QStringLiteral("id,title,tiers,items,config,share_token,view_token,updated_at");

// For the database functions that name this argument p_share_token, here the voting ones. The
// board and placement functions call it p_token and build their own object; arguments are matched
// by name, so the two forms cannot be swapped.
Json tokenParams(const QString& shareToken) {
    return Json{{"p_share_token", shareToken.toStdString()}};
}

// Sets the direction only; where nulls go is left to the default of OrderOptions.
OrderOptions ascendingNullsLast() {
    OrderOptions options;
    options.ascending = true;
    return options;
}

} // namespace

// Tells the two reply shapes apart. A reply with an `items` list is a conflict and carries the
// server's pieces; otherwise it must hold an accepted index and row. Both need a text version, and
// a reply that fits neither gives none. Example: version "v", accepted_index 2 and accepted_tier
// null is a piece accepted into the tray at position 2.
std::optional<TierPlacementResult> tierPlacementResult(const Json& reply, int rowCount) {
    const std::optional<QString> version = textOf(memberOf(reply, "version"));
    if (!reply.is_object() || !version)
        return std::nullopt;
    const Json& items = memberOf(reply, "items");
    // Tested before the accepted fields, so a reply that holds both counts as a conflict. The row
    // count sends pieces with an unknown row to the tray.
    if (items.is_array())
        return TierPlacementResult(TierPlacementConflict{*version, sanitizeItems(items, rowCount)});
    const std::optional<std::int64_t> index = wholeNumber(memberOf(reply, "accepted_index"));
    const Json& tier = memberOf(reply, "accepted_tier");
    const std::optional<std::int64_t> row = wholeNumber(tier);
    // The numbers arrive as 64 bits, so the range is checked before the casts below: 3000000000 is
    // refused instead of wrapping to a negative index. A row that is neither null nor a whole
    // number rejects the reply, since taking it for none would report the piece as lying in the
    // tray.
    if (!index || *index < INT32_MIN || *index > INT32_MAX || (!tier.is_null() && !row) ||
        (row && (*row < INT32_MIN || *row > INT32_MAX)))
        return std::nullopt;
    return TierPlacementResult(TierPlacementAccepted{
        *version, row ? std::optional<int>(static_cast<int>(*row)) : std::nullopt, static_cast<int>(*index)});
}

// Recognises a failed limit by the constraint name or expression quoted in the database's message,
// so renaming a constraint there means changing the pattern here. The patterns are tried in turn
// and the first match decides.
QString friendlySaveError(const QString& message) {
    static const QRegularExpression items(
        QStringLiteral("live_tier_lists_items_check|jsonb_array_length|length\\(items"));
    static const QRegularExpression tiers(QStringLiteral("live_tier_lists_tiers_check|length\\(tiers"));
    static const QRegularExpression title(QStringLiteral("live_tier_lists_title_check|char_length\\(title"));
    if (items.match(message).hasMatch())
        return QStringLiteral("That's more pieces than a board can hold (limit 300). Take some out of the "
                              "tray and it'll save.");
    if (tiers.match(message).hasMatch())
        return QStringLiteral(
            "That's too many rows (limit 12). A board past eight rows is unreadable on stream anyway.");
    if (title.match(message).hasMatch())
        return QStringLiteral("That board name is too long to save \u2014 80 characters max.");
    // Unrecognised messages are passed on, cut to 120 code points so that a long database error
    // still fits the sentence.
    return QStringLiteral("Couldn't save: ") + clip(message, 120) +
           QStringLiteral(". It's still on screen \u2014 press Retry.");
}

// Both clients are held by shared pointer and used by the coroutines through `this`. A coroutine
// does not keep its object alive, so the repository must outlive every task it has started.
SupabaseTierRepository::SupabaseTierRepository(std::shared_ptr<BackendClient> backend,
                                               std::shared_ptr<ApiClient> api)
    : m_backend(std::move(backend))
    , m_api(std::move(api)) {}

// None means nobody is signed in, and callers treat that differently: listBoards returns an empty
// list without a request, while the vault queries leave out their user filter.
std::optional<QString> SupabaseTierRepository::viewerId() const {
    const std::optional<AuthUser> user = m_backend->auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

QUrl SupabaseTierRepository::backendOrigin() const {
    return m_backend->config().url;
}

// The arguments are taken by value so that the coroutine's frame owns them while it is suspended;
// references to a caller's temporaries could dangle.
QCoro::Task<Json> SupabaseTierRepository::call(QString function, Json params) {
    const PostgrestQuery query = m_backend->rpc(function, params);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<std::vector<TierListRow>> SupabaseTierRepository::listBoards() {
    const std::optional<QString> member = viewerId();
    std::vector<TierListRow> boards;
    if (!member)
        co_return boards;
    PostgrestQuery query = m_backend->from(kTable);
    query.select(kBoardColumns).eq(QStringLiteral("user_id"), *member).order(QStringLiteral("updated_at"));
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array())
        throw JsonFormatError("", "the boards must be a list");
    // normalizeTierList throws on a row without a text id or share_token, so one such row fails
    // the whole listing.
    for (const Json& row : response.data)
        boards.push_back(normalizeTierList(row));
    co_return boards;
}

QCoro::Task<TierListRow> SupabaseTierRepository::createBoard(QString title, std::vector<TierDef> tiers,
                                                             std::vector<TierItem> items,
                                                             TierListConfig config) {
    // Only these four columns are sent. The id, tokens and version must come back from the
    // database, which is why the reply is normalized and returned in place of the arguments.
    Json row = Json::object();
    row["title"] = title.toStdString();
    row["tiers"] = tiersToJson(tiers);
    row["items"] = itemsToJson(items);
    row["config"] = config.toJson();
    PostgrestQuery query = m_backend->from(kTable);
    // select makes the insert return the new row, and single turns the reply into one object
    // instead of a list, which is the shape normalizeTierList takes.
    query.insert(std::move(row)).select(kBoardColumns).single();
    const PostgrestResponse response = co_await query.execute();
    co_return normalizeTierList(response.data);
}

// `changes` is sent as it is, so its keys must be column names. With `structural` set, the stored
// rows and pieces are read back too; otherwise only the new version is, and result.tiers and
// result.items are not assigned.
QCoro::Task<TierSaveResult> SupabaseTierRepository::updateBoard(QString boardId, Json changes,
                                                                bool structural) {
    PostgrestQuery query = m_backend->from(kTable);
    query.update(std::move(changes))
        .eq(QStringLiteral("id"), boardId)
        .select(structural ? QStringLiteral("updated_at,tiers,items") : QStringLiteral("updated_at"))
        .single();
    const PostgrestResponse response = co_await query.execute();
    TierSaveResult result;
    result.updatedAt = json::text(response.data, "updated_at");
    if (structural) {
        // The rows must be cleaned first, because their count bounds the row index of the pieces.
        // With 7 rows back, indexes 0 to 6 are valid and a piece in row 7 goes to the tray.
        result.tiers = sanitizeTiers(memberOf(response.data, "tiers"));
        result.items =
            sanitizeItems(memberOf(response.data, "items"), static_cast<int>(result.tiers->size()));
    }
    co_return result;
}

QCoro::Task<void> SupabaseTierRepository::deleteBoard(QString boardId) {
    PostgrestQuery query = m_backend->from(kTable);
    // The id filter is what limits the delete to one board. Nothing is read back, so an id that
    // matches no row is not reported.
    query.remove().eq(QStringLiteral("id"), boardId);
    (void)co_await query.execute();
}

QCoro::Task<std::optional<TierListRow>> SupabaseTierRepository::publicBoard(QString shareToken) {
    const QString function = QStringLiteral("get_public_tier_list");
    Json params{{"p_token", shareToken.toStdString()}};
    const Json reply = co_await call(function, std::move(params));
    // The function answers with a list of rows, and an empty list means no board for this token.
    if (!reply.is_array() || reply.empty() || !reply[0].is_object())
        co_return std::nullopt;
    // normalizeTierList throws unless id and share_token are text, so both are set on a copy of
    // the row, whatever the reply held. The token is the one the caller asked with.
    Json row = reply[0];
    row["id"] = "";
    row["share_token"] = shareToken.toStdString();
    co_return normalizeTierList(row);
}

QCoro::Task<std::optional<QString>> SupabaseTierRepository::publicVersion(QString shareToken) {
    const QString function = QStringLiteral("get_public_tier_list_version");
    Json params{{"p_token", shareToken.toStdString()}};
    const Json reply = co_await call(function, std::move(params));
    // The reply is the bare version text and not an object; any other type gives none.
    co_return textOf(reply);
}

QCoro::Task<std::optional<TierPlacementResult>>
SupabaseTierRepository::placeItem(QString shareToken, QString itemId, std::optional<int> tier, int index,
                                  std::optional<QString> expectVersion, int rowCount) {
    // The tray and a missing expected version are sent as explicit nulls, so all five arguments
    // are present in each call.
    Json params = Json::object();
    params["p_token"] = shareToken.toStdString();
    params["p_item_id"] = itemId.toStdString();
    params["p_tier"] = tier ? Json(*tier) : Json(nullptr);
    params["p_index"] = index;
    params["p_expect_version"] = expectVersion ? Json(expectVersion->toStdString()) : Json(nullptr);
    const QString function = QStringLiteral("place_tier_item");
    const Json reply = co_await call(function, std::move(params));
    // A null reply and one that tierPlacementResult cannot read both end as none, so the caller
    // cannot tell them apart.
    if (reply.is_null())
        co_return std::nullopt;
    co_return tierPlacementResult(reply, rowCount);
}

QCoro::Task<std::shared_ptr<TierChannel>> SupabaseTierRepository::openChannel(QString shareToken,
                                                                              TierEventHandler handler) {
    co_return co_await SupabaseTierChannel::open(m_backend, std::move(shareToken), std::move(handler));
}

QCoro::Task<std::optional<TierVotingState>>
SupabaseTierRepository::voteTallies(QString shareToken, QStringList itemIds, int rowCount) {
    const QString function = QStringLiteral("get_tier_vote_tallies");
    Json params = tokenParams(shareToken);
    const Json reply = co_await call(function, std::move(params));
    // The piece ids and the row count are not sent to the server; they serve only to interpret its
    // reply.
    co_return tierVotingState(reply, itemIds, rowCount);
}

QCoro::Task<void> SupabaseTierRepository::setVoting(QString shareToken, bool enabled) {
    Json params = tokenParams(shareToken);
    params["p_enabled"] = enabled;
    // The result mode is fixed, also when voting is being switched off.
    params["p_result_mode"] = "reveal";
    const QString function = QStringLiteral("set_tier_voting");
    (void)co_await call(function, std::move(params));
}

// A piece can turn out stale in two ways, a database error that names tier_vote_stale_piece or a
// null reply, and both become TierVoteException. Other database errors pass through unchanged.
QCoro::Task<void> SupabaseTierRepository::reveal(QString shareToken, QString itemId) {
    Json params = tokenParams(shareToken);
    params["p_item_id"] = itemId.toStdString();
    // Declared outside the try block because the null check follows it.
    Json reply;
    try {
        const QString function = QStringLiteral("reveal_tier_vote");
        reply = co_await call(function, std::move(params));
    } catch (const PostgrestException& e) {
        if (e.message().contains(QStringLiteral("tier_vote_stale_piece")))
            throw TierVoteException();
        throw;
    }
    if (reply.is_null())
        throw TierVoteException();
}

QCoro::Task<void> SupabaseTierRepository::resetPiece(QString shareToken, QString itemId) {
    Json params = tokenParams(shareToken);
    params["p_item_id"] = itemId.toStdString();
    const QString function = QStringLiteral("reset_tier_vote_piece");
    (void)co_await call(function, std::move(params));
}

// Unlike resetPiece it sends no piece id, so the call concerns the board as a whole.
QCoro::Task<void> SupabaseTierRepository::resetAllVotes(QString shareToken) {
    const QString function = QStringLiteral("reset_all_tier_votes");
    Json params = tokenParams(shareToken);
    (void)co_await call(function, std::move(params));
}

// Only the token is sent; which votes go is decided by the database function.
QCoro::Task<void> SupabaseTierRepository::pruneVotes(QString shareToken) {
    const QString function = QStringLiteral("prune_tier_votes");
    Json params = tokenParams(shareToken);
    (void)co_await call(function, std::move(params));
}

// Goes through the app's own API and not through a database function, and names the board by its
// id instead of its share token.
QCoro::Task<QString> SupabaseTierRepository::publish(QString boardId, bool includeRoomPicks) {
    Json body{{"id", boardId.toStdString()}, {"includeRoomPicks", includeRoomPicks}};
    HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/tiers/publish"), std::move(body));
    const Json reply = co_await ApiCall::json(*m_api, std::move(request));
    const std::optional<QString> slug = textOf(memberOf(reply, "slug"));
    // A reply without a text slug counts as a failed publish even though the request itself went
    // through.
    if (!slug)
        throw ApiException(0, QStringLiteral("publish"), kTierPublishFailed);
    co_return *slug;
}

QCoro::Task<QString> SupabaseTierRepository::uploadPieceImage(QByteArray bytes) {
    const QString folder = QStringLiteral("tiers");
    co_return co_await uploadStudioImage(std::move(bytes), m_backend, folder);
}

QCoro::Task<QByteArray> SupabaseTierRepository::fetchBytes(QString address) {
    // Strict mode makes a malformed address an invalid QUrl, where the default mode would try to
    // repair it.
    HttpRequest request = HttpRequest::get(QUrl(address, QUrl::StrictMode));
    HttpResponse response;
    try {
        response = co_await m_api->http().send(std::move(request));
    } catch (...) {
        // Turns transport errors into the API failure types, so callers handle one family of
        // errors for this fetch and the other API calls.
        rethrowAsApiFailure(std::current_exception());
    }
    co_return response.body;
}

QCoro::Task<std::vector<VaultPickerKnife>> SupabaseTierRepository::vaultKnives() {
    std::vector<VaultPickerKnife> knives;
    const std::optional<QString> member = viewerId();
    // The limit is tested before a page is requested and a page is taken whole, so the list can
    // end above kVaultMost if that is no multiple of kVaultPage.
    while (static_cast<int>(knives.size()) < kVaultMost) {
        PostgrestQuery query = m_backend->from(QStringLiteral("knives"));
        query.select(QStringLiteral("id,brand,model,variant,category,cover_image_url,sub_vault_id"))
            .eq(QStringLiteral("is_archived"), false)
            .isNull(QStringLiteral("sold_at"))
            .isNull(QStringLiteral("deleted_at"));
        if (member)
            query.eq(QStringLiteral("user_id"), *member);
        // The id comes last to make the order unambiguous. Without it, knives of equal brand and
        // model could change places between two requests, and a page could repeat one and miss
        // another. The range includes both ends: with pages of 100 and 100 knives loaded, it asks
        // for 100 to 199.
        query.order(QStringLiteral("brand"), ascendingNullsLast())
            .order(QStringLiteral("model"), ascendingNullsLast())
            .order(QStringLiteral("id"), ascendingNullsLast())
            .range(static_cast<std::int64_t>(knives.size()),
                   static_cast<std::int64_t>(knives.size()) + kVaultPage - 1);
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.is_array())
            throw JsonFormatError("", "the vault page must be a list");
        for (const Json& row : response.data)
            knives.push_back(VaultPickerKnife::fromJson(row));
        // A page that is not full is the last one. When the total is an exact multiple of the page
        // size, one more request returns an empty page and ends the loop.
        if (static_cast<int>(response.data.size()) < kVaultPage)
            break;
    }
    co_return knives;
}

QCoro::Task<std::vector<std::pair<QString, QString>>> SupabaseTierRepository::subVaults() {
    PostgrestQuery query = m_backend->from(QStringLiteral("sub_vaults"));
    query.select(QStringLiteral("id,name"));
    if (const std::optional<QString> member = viewerId())
        query.eq(QStringLiteral("user_id"), *member);
    // The name settles the order of sub-vaults that share a position.
    query.order(QStringLiteral("position")).order(QStringLiteral("name"));
    const PostgrestResponse response = co_await query.execute();
    std::vector<std::pair<QString, QString>> out;
    if (!response.data.is_array())
        throw JsonFormatError("", "the sub-vaults must be a list");
    for (const Json& row : response.data)
        out.emplace_back(json::text(row, "id"), json::textOrNull(row, "name").value_or(QString()));
    co_return out;
}

QCoro::Task<QHash<QString, CurrentKnife>> SupabaseTierRepository::currentKnives(QStringList ids) {
    QHash<QString, CurrentKnife> out;
    // Nothing to look up, so no request is made.
    if (ids.isEmpty())
        co_return out;
    QList<QueryValue> values;
    for (const QString& id : ids)
        values.push_back(id);
    PostgrestQuery query = m_backend->from(QStringLiteral("knives"));
    // Deleted, archived and sold knives are deliberately not filtered out as in vaultKnives; their
    // state is returned with them. An id without a matching row is simply absent from the result.
    query.select(QStringLiteral("id,cover_image_url,deleted_at,is_archived,sold_at"))
        .in(QStringLiteral("id"), values);
    if (const std::optional<QString> member = viewerId())
        query.eq(QStringLiteral("user_id"), *member);
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.is_array())
        throw JsonFormatError("", "the items must be a list");
    for (const Json& row : response.data) {
        CurrentKnife knife;
        knife.id = json::text(row, "id");
        knife.coverImageUrl = json::textOrNull(row, "cover_image_url");
        knife.deletedAt = json::textOrNull(row, "deleted_at");
        // The type is tested first because get<bool> throws on anything else. A null or odd value
        // counts as not archived.
        knife.archived =
            memberOf(row, "is_archived").is_boolean() && memberOf(row, "is_archived").get<bool>();
        knife.soldAt = json::textOrNull(row, "sold_at");
        out.insert(knife.id, knife);
    }
    co_return out;
}

} // namespace dadav
