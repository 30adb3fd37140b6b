// SPDX-License-Identifier: GPL-3.0-or-later
// The recycle bin, gallery photos and covers, share links and valuation: steps that always talk to
// the backend or the web API directly and never wait in the outbox.
#include "features/vault/vault_repository.h"

#include "core/api/api_client.h"
#include "core/async/all_of.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "data/record_reads.h"
#include "data/wishlist_snapshot_keys.h"
#include "features/vault/vault_rows.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace dadav {

namespace {

// Covers and gallery photos share this bucket, because addPhoto uploads through uploadCoverBytes
// too.
const QString kCoverBucket = QStringLiteral("knife-covers");
// trashed() hands its rows on as raw JSON, so a bin view that needs another field must have its
// column added here.
const QString kTrashedColumns =
    QStringLiteral("id, brand, model, category, cover_image_url, current_value, deleted_at");

// The writes below ask for the id of each row they touched, so the length of the array is the
// number of rows changed. An answer that is not an array counts as 0.
int rowCount(const PostgrestResponse& response) {
    return response.data.is_array() ? static_cast<int>(response.data.size()) : 0;
}

// Object names only need to differ between uploads of one item; they are not secrets.
QString randomObjectName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof also counts the closing NUL: 37 - 1 = 36. bounded(36) then gives 0 to 35, so the NUL
    // can never end up in a name.
    constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
    QString name;
    name.reserve(8);
    for (int i = 0; i < 8; ++i)
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(kAlphabetSize)]);
    return name;
}

// The "id" of a web-API answer, which must be text.
QString answeredId(const Json& answer) {
    return json::text(answer, "id");
}

// Stops a call before any request is built when no client was supplied. The reference is only
// borrowed: the shared pointer in m_services must keep the client alive until the caller's last
// await.
ApiClient& requireApi(const std::shared_ptr<ApiClient>& api) {
    if (!api)
        throw StateError("The web-API client is not available.");
    return *api;
}

} // namespace

// Used once the backend has confirmed that the item is gone from the collection. The item's own
// entries have to go as well as the lists, since get() answers from a stored entry first and would
// go on showing the item.
QCoro::Task<void> VaultRepository::forgetItem(QString member, QString id) {
    OfflineCacheStore& cache = *m_services.cache;
    std::vector<QCoro::Task<void>> steps;
    steps.push_back(cache.invalidate(member, vault_rows::knifeCacheKey(id), true));
    steps.push_back(cache.invalidate(member, vault_rows::photosCacheKey(id), true));
    steps.push_back(cache.invalidate(member, vault_rows::photoRowsCacheKey(id), true));
    steps.push_back(markOwnerCollectionStale(member));
    // The four steps are awaited as a group, so none of them may rely on another having finished
    // first.
    co_await allOf(std::move(steps));
}

// Answers how many items were removed: 1 for a queued insert dropped on the device, otherwise the
// number of rows the backend changed, which is 0 when the id matched nothing.
QCoro::Task<int> VaultRepository::remove(QString id, GateContext context) {
    const QString member = requireMember();
    // A queued insert never reached the backend: drop it on the device. Inside the gate, so that a
    // running flush cannot be sending it at the same moment.
    auto dropQueuedInsert = [this, member, id](GateContext) -> QCoro::Task<bool> {
        // Read inside the gate rather than before it, so that the decision rests on the queue as a
        // finished flush left it.
        const std::vector<VaultMutation> queued = co_await m_services.outbox->read(member);
        // The first queued write for the item decides. Insert followed by an edit means the
        // backend has no row yet; an edit in first place means it has one, and the removal must go
        // there.
        const auto first = std::find_if(queued.begin(), queued.end(),
                                        [&](const VaultMutation& write) { return write.id == id; });
        if (first == queued.end() || first->op != VaultMutationOp::Insert)
            co_return false;
        (void)co_await m_services.outbox->remove(member, id);
        // With other writes still queued, list() answers from the stored active list, so an
        // optimistic row left there would keep showing.
        co_await purgeOptimisticKnife(member, id);
        co_return true;
    };
    // The lambda is a coroutine whose captures live in the lambda object itself, so it is kept in
    // a named local that outlasts both awaits.
    bool dropped = false;
    if (m_services.gate)
        dropped = co_await m_services.gate->run(dropQueuedInsert, context);
    else
        dropped = co_await dropQueuedInsert(GateContext{});
    if (dropped)
        co_return 1;

    // The row is kept and only marked. is_archived takes it out of the sold list's query and
    // deleted_at brings it into trashed(); restore() has to undo both.
    Json changes = Json::object();
    changes["is_archived"] = true;
    changes["deleted_at"] = nowText().toStdString();
    auto query = m_services.backend->from(kKnivesTable).update(std::move(changes));
    query.eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
    const PostgrestResponse response = co_await query.execute();
    const int count = rowCount(response);
    if (count > 0) {
        // A queued edit of an item in the recycle bin would only fail at the next flush.
        (void)co_await m_services.outbox->remove(member, id);
        co_await forgetItem(member, id);
    }
    co_return count;
}

QCoro::Task<std::vector<Json>> VaultRepository::trashed() {
    auto query = m_services.backend->from(kKnivesTable).select(kTrashedColumns);
    // order() without options sorts descending, as it does for is_hero in the photo queries, so
    // the latest removal comes first.
    query.isNotNull(QStringLiteral("deleted_at")).order(QStringLiteral("deleted_at"));
    const PostgrestResponse response = co_await query.execute();
    co_return vault_rows::objectsOf(response.data);
}

QCoro::Task<int> VaultRepository::restore(QString id) {
    const QString member = requireMember();
    Json changes = Json::object();
    changes["is_archived"] = false;
    // A JSON null clears the column; leaving the key out would keep the old time, and the item
    // would stay in the bin.
    changes["deleted_at"] = nullptr;
    auto query = m_services.backend->from(kKnivesTable).update(std::move(changes));
    query.eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
    const PostgrestResponse response = co_await query.execute();
    const int count = rowCount(response);
    if (count > 0)
        co_await markOwnerCollectionStale(member);
    co_return count;
}

// Deletes the row itself, so restore() has nothing left to bring back. With a count of 0 the
// cached copies stay as they are.
QCoro::Task<int> VaultRepository::purge(QString id) {
    const QString member = requireMember();
    auto query = m_services.backend->from(kKnivesTable).remove();
    query.eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
    const PostgrestResponse response = co_await query.execute();
    const int count = rowCount(response);
    if (count > 0)
        co_await forgetItem(member, id);
    co_return count;
}

QCoro::Task<QString> VaultRepository::uploadCoverBytes(QString id, QByteArray bytes, QString contentType,
                                                       QString extension) {
    const QString member = requireMember();
    // For member m1, item k7 and extension jpg this gives a path such as m1/k7/4fz09qab.jpg.
    const QString path = member + u'/' + id + u'/' + randomObjectName() + u'.' + extension;
    // The cache time is a year in seconds (365 * 86400). That suits objects that never change:
    // each upload gets a new name, and without upsert a name already taken is refused instead of
    // overwritten.
    const UploadOptions options{
        .contentType = contentType.toUtf8(),
        .cacheControl = QStringLiteral("31536000"),
        .upsert = false,
    };
    const StorageBucket bucket = m_services.backend->storage(kCoverBucket);
    (void)co_await bucket.upload(path, std::move(bytes), options);
    co_return bucket.publicUrl(path).toString(QUrl::FullyEncoded);
}

QCoro::Task<void> VaultRepository::addPhoto(QString id, QByteArray bytes, QString contentType,
                                            QString extension, int sortOrder) {
    const QString member = requireMember();
    const QString address = co_await uploadCoverBytes(id, std::move(bytes), contentType, extension);
    Json row = Json::object();
    row["knife_id"] = id.toStdString();
    row["user_id"] = member.toStdString();
    // Despite its name, the column receives the full public address, and photos() returns it in
    // that form. The upload must therefore come first.
    row["storage_path"] = address.toStdString();
    row["sort_order"] = sortOrder;
    auto query = m_services.backend->from(kPhotosTable).insert(std::move(row));
    (void)co_await query.execute();
    // The photo is stored; a member change meanwhile leaves nothing of this member to mark.
    if (memberId() == member)
        co_await markPhotoCachesStale(id);
}

QCoro::Task<void> VaultRepository::deletePhoto(QString photoId) {
    const QString member = requireMember();
    auto query = m_services.backend->from(kPhotosTable).remove();
    // The caller knows only the photo's id, so the delete asks for the knife_id of the removed row
    // to learn whose photo caches to mark.
    query.eq(QStringLiteral("id"), photoId).select(QStringLiteral("knife_id"));
    const PostgrestResponse response = co_await query.execute();
    // An empty list means that no photo had this id, so no cache has changed.
    if (!response.data.is_array() || response.data.empty() || !response.data[0].is_object())
        co_return;
    const Json* knife = json::member(response.data[0], "knife_id");
    if (knife && knife->is_string() && memberId() == member)
        co_await markPhotoCachesStale(QString::fromStdString(knife->get<std::string>()));
}

QCoro::Task<QString> VaultRepository::shareUrl(QString id) {
    ApiClient& api = requireApi(m_services.api);
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
    const QString path = QStringLiteral("/api/knives/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                         QStringLiteral("/share");
    HttpRequest request = ApiClient::request("POST", path, HttpBody{}, memberId());
    const Json answer = co_await ApiCall::json(api, std::move(request));
    // An answer without a url becomes empty text, which the check below refuses along with http
    // links and links without a host.
    const Json* url = answer.is_object() ? json::member(answer, "url") : nullptr;
    const QString text = url ? records::jsonTextForm(*url) : QString();
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != u"https" || parsed.host().isEmpty())
        throw ApiException(0, QStringLiteral("invalid_share_url"),
                           QStringLiteral("The server returned an invalid share link."));
    co_return text;
}

QCoro::Task<QString> VaultRepository::addShared(QString token) {
    const QString member = requireMember();
    ApiClient& api = requireApi(m_services.api);
    Json body = Json::object();
    body["token"] = token.toStdString();
    HttpRequest request =
        ApiClient::request("POST", QStringLiteral("/api/knives/add-shared"), std::move(body), member);
    const Json answer = co_await ApiCall::json(api, std::move(request));
    // Marked before the id is read: the server has already answered the add, so the lists must
    // reload even if the id turns out to be unreadable.
    co_await markOwnerCollectionStale(member);
    co_return answeredId(answer);
}

QCoro::Task<QString> VaultRepository::addSharedToWishlist(QString token, QString wishlistId) {
    const QString member = requireMember();
    ApiClient& api = requireApi(m_services.api);
    Json body = Json::object();
    body["token"] = token.toStdString();
    // The endpoint is the one addShared() uses; listId is the only difference in the body.
    body["listId"] = wishlistId.toStdString();
    HttpRequest request =
        ApiClient::request("POST", QStringLiteral("/api/knives/add-shared"), std::move(body), member);
    const Json answer = co_await ApiCall::json(api, std::move(request));
    // The new item shows in the chosen list and in the view of all items, so both are marked
    // together with the lists themselves.
    QStringList keys{wishlist_keys::kLists, wishlist_keys::kAllItems, wishlist_keys::listItems(wishlistId)};
    co_await m_services.cache->markStaleTogether(member, std::move(keys));
    co_return answeredId(answer);
}

QCoro::Task<std::int64_t> VaultRepository::unvaluedCount() {
    ApiClient& api = requireApi(m_services.api);
    HttpRequest request =
        ApiClient::request("GET", QStringLiteral("/api/vault/value-status"), HttpBody{}, memberId());
    const Json answer = co_await ApiCall::json(api, std::move(request));
    // A count that cannot be read is reported as 0, so callers cannot tell it from a fully valued
    // collection.
    co_return records::truncatedWholeOrNull(answer, "unvalued").value_or(0);
}

QCoro::Task<void> VaultRepository::startBackgroundValuing() {
    // A missing client ends the call quietly here, where requireApi would throw and disturb the
    // import.
    if (!m_services.api)
        co_return;
    try {
        HttpRequest request =
            ApiClient::request("POST", QStringLiteral("/api/vault/value-remaining"), HttpBody{}, memberId());
        (void)co_await m_services.api->http().send(std::move(request));
    } catch (...) {
        // The valuation runs on the server; the import goes on whether or not it started.
    }
}

} // namespace dadav
