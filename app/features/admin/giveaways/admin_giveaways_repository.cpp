// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/admin_giveaways_repository.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_repository.h"
#include "features/live/studio_image.h"

namespace dadav {

namespace {

// Turns staff actions on giveaways into requests on one path, told apart by method and, for PATCH,
// by an `action` in the body. Reading a view follows the server's page numbers and joins the rows
// into one list, while edits share the PATCH route of the other actions. The providers at the end
// tie the list to the signed-in user and the chosen view, so a change of either loads it again.
const QString kPath = QStringLiteral("/api/admin/giveaways");

} // namespace

AdminGiveawaysRepository::AdminGiveawaysRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<std::vector<AdminGiveaway>> AdminGiveawaysRepository::list(bool archived) {
    const QString view =
        adminQuery(QStringLiteral("view"), archived ? QStringLiteral("archived") : QStringLiteral("active"));
    std::vector<AdminGiveaway> out;
    std::int64_t page = 0;
    for (;;) {
        // Page 0 is the first page and is asked for without a page number: "?view=active", then
        // for example "?view=active&page=1".
        QString path = kPath + view;
        if (page > 0)
            path += QStringLiteral("&page=") + QString::number(page);
        const Json answer = co_await adminApiObject(*m_api, "GET", path, Json());
        // The side maps belong to this page alone. Every row is built from the same four, so only
        // the row itself is moved.
        const Json counts = adminMap(json::member(answer, "counts"));
        const Json claims = adminMap(json::member(answer, "claims"));
        const Json costs = adminMap(json::member(answer, "costs"));
        const Json youtube = adminMap(json::member(answer, "youtube"));
        for (Json& row : adminList(answer, "giveaways"))
            out.emplace_back(std::move(row), counts, claims, costs, youtube);
        const std::optional<std::int64_t> next = json::wholeOrNull(answer, "next_page");
        if (!next)
            co_return out;
        // Gaps are fine, as in 1 then 4, but 2 after 2 or 1 after 3 would loop for ever. The rows
        // gathered so far are dropped with the throw.
        if (*next <= page)
            throw StateError(kInvalidGiveawayPage);
        page = *next;
    }
}

QCoro::Task<Json> AdminGiveawaysRepository::change(QString id, QString action, Json extra) {
    // Anything but an object, null included, counts as no extra keys.
    Json body = extra.is_object() ? std::move(extra) : Json::object();
    // Erased first because assigning to an existing key would leave it in its old place.
    // {"id":"x","cost_cents":null} becomes {"cost_cents":null,"id":"g1","action":"set_cost"}.
    body.erase("id");
    body.erase("action");
    body["id"] = id.toStdString();
    body["action"] = action.toStdString();
    co_return co_await adminApiObject(*m_api, "PATCH", kPath, std::move(body));
}

QCoro::Task<void> AdminGiveawaysRepository::save(Json body, std::optional<QString> id) {
    // The answer is dropped, so a caller that needs the new giveaway's id has to list again.
    if (!id) {
        (void)co_await adminApiObject(*m_api, "POST", kPath, std::move(body));
        co_return;
    }
    (void)co_await change(*id, QStringLiteral("edit"), std::move(body));
}

QCoro::Task<void> AdminGiveawaysRepository::remove(QString id) {
    Json body = Json::object();
    body["id"] = id.toStdString();
    (void)co_await adminApiObject(*m_api, "DELETE", kPath, std::move(body));
}

QCoro::Task<std::vector<Json>> AdminGiveawaysRepository::entrants(QString id) {
    // adminQuery escapes the id, so "a&b" travels as "a%26b" and cannot split into a second
    // parameter.
    const Json answer = co_await adminApiObject(
        *m_api, "GET",
        kPath + adminQuery(QStringLiteral("entrants"), id) + QStringLiteral("&include_staff=1"), Json());
    co_return adminList(answer, "entrants");
}

QCoro::Task<QString> uploadGiveawayImage(ProviderContainer& container, QByteArray bytes) {
    // Comes before the upload, so a refused caller stores nothing.
    requireNativeAdmin(container);
    co_return co_await uploadStudioImage(std::move(bytes), container.read(supabaseProvider),
                                         QStringLiteral("giveaways"));
}

const Provider<std::shared_ptr<AdminGiveawaysRepository>> adminGiveawaysRepositoryProvider(
    [](Ref& ref) { return std::make_shared<AdminGiveawaysRepository>(ref.watch(apiClientProvider)); },
    {.name = "adminGiveawaysRepositoryProvider"});

const StateProvider<bool> adminGiveawayArchiveViewProvider([](Ref&) { return false; },
                                                           {.name = "adminGiveawayArchiveViewProvider"});

// The user's value is not used; watching it is what makes the list load again for another member.
const FutureProvider<std::vector<AdminGiveaway>> adminGiveawaysProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<AdminGiveaway>> {
        (void)ref.watch(currentUserProvider);
        // Held in a local so that the repository outlives the list call, which uses it across its
        // awaits.
        const std::shared_ptr<AdminGiveawaysRepository> repository =
            ref.watch(adminGiveawaysRepositoryProvider);
        const bool archived = ref.watch(adminGiveawayArchiveViewProvider);
        co_return co_await repository->list(archived);
    },
    {.name = "adminGiveawaysProvider"});

} // namespace dadav
