// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/giveaways_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/async/all_of.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/http/http_errors.h"
#include "core/presence/app_presence.h"
#include "core/time/timestamp.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace dadav {

namespace {

// Reads giveaways, tickets and past winners from the backend's tables, posts entries and fetches
// claims over the app's API, and submits a claim through a database procedure. The providers at
// the end build the repository and load the records the pages watch. Entering runs from the app's
// registration to the post, with one forced registration and a second post if the server still
// asks for it. Calls that act for a member note the id at the start; enter() and claims() compare
// it again after waiting, so a reply is not handed to whoever signed in meanwhile.
const QString kGiveawaysTable = QStringLiteral("giveaways");
const QString kEntriesTable = QStringLiteral("giveaway_entries");
const QString kEnterPath = QStringLiteral("/api/giveaways/enter");
const QString kClaimPath = QStringLiteral("/api/giveaways/claim");

// Has the shape of the server's own refusals, so callers read "ok" and "reason" the same way
// wherever the refusal came from.
Json refused(const char* reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

// Anything but a list counts as no rows, while a malformed row inside a list still throws from
// Giveaway's constructor.
std::vector<Giveaway> giveawaysOf(const Json& rows) {
    std::vector<Giveaway> out;
    if (!rows.is_array())
        return out;
    out.reserve(rows.size());
    for (const Json& row : rows)
        out.emplace_back(row);
    return out;
}

} // namespace

GiveawaysRepository::GiveawaysRepository(std::shared_ptr<BackendClient> backend,
                                         std::shared_ptr<ApiClient> api, AppRegistration registration)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_registration(std::move(registration)) {}

// Asked anew on each call and never stored; the checks for a changed member depend on that.
std::optional<QString> GiveawaysRepository::uid() const {
    return signedInUserId(*m_backend);
}

QCoro::Task<std::optional<Giveaway>> GiveawaysRepository::current() {
    // One instant serves both bounds. The start is inclusive and the end exclusive, so a giveaway
    // is no longer current at the very moment it ends.
    const QString now = m_backend->clock().nowUtc().toIsoString();
    auto query = m_backend->from(kGiveawaysTable)
                     .select(kGiveawayColumns)
                     .lte(QStringLiteral("starts_at"), now)
                     .gt(QStringLiteral("ends_at"), now)
                     .isNull(QStringLiteral("winner_drawn_at"))
                     .isNull(QStringLiteral("canceled_at"));
    // When several run at once, the one that ends first is the current one.
    query.order(QStringLiteral("ends_at"), {.ascending = true}).limit(1);
    const PostgrestResponse response = co_await query.execute();
    std::vector<Giveaway> rows = giveawaysOf(response.data);
    if (rows.empty())
        co_return std::nullopt;
    co_return std::move(rows.front());
}

QCoro::Task<std::vector<Giveaway>> GiveawaysRepository::pastWinners() {
    // Both conditions are needed: a giveaway stamped as drawn but without a winning member stays
    // off the list. The twelve latest draws are kept, newest first.
    auto query = m_backend->from(kGiveawaysTable)
                     .select(kGiveawayColumns)
                     .isNotNull(QStringLiteral("winner_drawn_at"))
                     .isNotNull(QStringLiteral("winner_user_id"));
    query.order(QStringLiteral("winner_drawn_at"), {.ascending = false}).limit(12);
    const PostgrestResponse response = co_await query.execute();
    co_return giveawaysOf(response.data);
}

QCoro::Task<int> GiveawaysRepository::myTickets(QString giveawayId) {
    if (!uid())
        co_return 0;
    // The query filters by giveaway only and relies on the backend to return none but the caller's
    // own entries.
    auto query = m_backend->from(kEntriesTable)
                     .select(QStringLiteral("id"))
                     .eq(QStringLiteral("giveaway_id"), giveawayId)
                     .countExact();
    // Only the count is wanted: one row at most travels with it.
    query.limit(1);
    const PostgrestResponse response = co_await query.execute();
    // The count covers all matching rows whatever the limit: three entries bring one row and a
    // count of 3.
    co_return static_cast<int>(response.count.value_or(0));
}

// Answers an object in every expected case: an unreadable body, a reply that is no object, and an
// API or HTTP exception all become the reason "failed". enter() can therefore look for a reason
// without checking the reply's type first.
QCoro::Task<Json> GiveawaysRepository::postEntry(QString giveawayId) {
    HttpRequest request =
        ApiClient::request("POST", kEnterPath, Json{{"giveaway_id", toStdString(giveawayId)}});
    try {
        const HttpResponse response = co_await m_api->http().send(std::move(request));
        Json body;
        try {
            body = response.json();
        } catch (const JsonFormatError&) {
            co_return refused("failed");
        }
        co_return body.is_object() ? body : refused("failed");
    } catch (const ApiException& e) {
        // A refusal sent with an error status still carries its ok and reason.
        if (e.body() && e.body()->is_object())
            co_return *e.body();
        co_return refused("failed");
    } catch (const HttpException&) {
        co_return refused("failed");
    }
}

QCoro::Task<Json> GiveawaysRepository::enter(QString giveawayId) {
    const std::optional<QString> member = uid();
    if (!member)
        co_return refused("not_signed_in");
    // Compares the member at the start with the one signed in now. It uses the repository itself,
    // which must stay alive until the entry is done.
    const auto stillMember = [this, member] { return uid() == member; };
    // Registration comes before the post because the server refuses an unregistered app. If the
    // member changed during the wait, that reason is given rather than the failed registration.
    if (!(co_await m_registration(false)))
        co_return stillMember() ? refused("app_registration_failed") : refused("not_signed_in");
    if (!stillMember())
        co_return refused("not_signed_in");
    Json reply = co_await postEntry(giveawayId);
    const Json* reason = json::member(reply, "reason");
    // Covers a registration that the app believes valid but the server doesn't accept. It is
    // forced and the entry posted again once; a second "app_required" goes back to the caller, so
    // this can't loop.
    if (reason && reason->is_string() && reason->get<std::string>() == "app_required" && stillMember()) {
        // If the forced registration fails, the first refusal stands as the reply.
        if ((co_await m_registration(true)) && stillMember())
            reply = co_await postEntry(giveawayId);
    }
    // The check covers success too: an accepted entry is reported as "not_signed_in" when another
    // member is signed in by now.
    co_return stillMember() ? reply : refused("not_signed_in");
}

QCoro::Task<std::vector<GiveawayClaim>> GiveawaysRepository::claims() {
    const std::optional<QString> member = uid();
    if (!member)
        co_return std::vector<GiveawayClaim>{};
    // Unlike enter(), failures here are not turned into a reply; they reach the caller as
    // exceptions.
    const Json reply = co_await ApiCall::json(*m_api, ApiClient::request("GET", kClaimPath));
    // The claims carry the former member's tokens and shipping details, so they are dropped when
    // the member has changed.
    if (uid() != member)
        co_return std::vector<GiveawayClaim>{};
    std::vector<GiveawayClaim> out;
    const Json* list = json::member(reply, "claims");
    // No list, or null, means no claims; any other type is an error, so that a broken answer
    // doesn't look like having won nothing.
    if (!list || list->is_null())
        co_return out;
    if (!list->is_array())
        throw JsonFormatError("claims", "The claims answer must hold a list.");
    // Each claim is marked with the member it was fetched for, which submitClaim checks before
    // sending.
    for (const Json& claim : *list)
        out.emplace_back(claim, *member);
    co_return out;
}

QCoro::Task<Json> GiveawaysRepository::submitClaim(GiveawayClaim claim, QMap<QString, QString> fields,
                                                   bool over18) {
    const std::optional<QString> member = uid();
    // Stops a claim that was loaded before a change of member from being submitted under the new
    // session; nothing is sent.
    if (!member || *member != claim.ownerId())
        throw StateError("Sign in again to submit your claim.");
    Json shipping = Json::object();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Trimming only decides whether a field is sent: "  " is left out, while " Ann " goes out
        // with its blanks.
        if (!it.value().trimmed().isEmpty())
            shipping[toStdString(it.key())] = toStdString(it.value());
    }
    const Json params = {
        {"p_token", toStdString(claim.token())}, {"p_shipping", std::move(shipping)}, {"p_over_18", over18}};
    const PostgrestResponse response =
        co_await m_backend->rpc(QStringLiteral("submit_giveaway_claim"), params).execute();
    // An answer that is no object becomes an empty one, in which callers find no "ok" and so no
    // success.
    co_return response.data.is_object() ? response.data : Json::object();
}

const Provider<std::shared_ptr<GiveawaysRepository>> giveawaysRepositoryProvider(
    [](Ref& ref) {
        const std::shared_ptr<AppPresence> presence = ref.watch(appPresenceProvider);
        // A weak pointer keeps the repository from holding the presence alive. Once the presence
        // is gone the registration answers false, and an entry ends as "app_registration_failed".
        std::weak_ptr<AppPresence> weak = presence;
        AppRegistration registration = [weak](bool force) -> QCoro::Task<bool> {
            // The locked pointer stays in the coroutine's frame, so the presence can't vanish
            // while its registration is awaited.
            const std::shared_ptr<AppPresence> alive = weak.lock();
            if (!alive)
                co_return false;
            co_return co_await alive->ensureRegistered(force);
        };
        return std::make_shared<GiveawaysRepository>(ref.watch(supabaseProvider),
                                                     ref.watch(apiClientProvider), std::move(registration));
    },
    {.name = "giveawaysRepositoryProvider"});

namespace {

// Writes through a plain pointer, so the target must exist until the read is done;
// loadGiveawayHome guarantees this by awaiting the reads before it returns.
QCoro::Task<void> readTickets(std::shared_ptr<GiveawaysRepository> repository, QString id, int* out) {
    *out = co_await repository->myTickets(std::move(id));
}

QCoro::Task<void> readWinners(std::shared_ptr<GiveawaysRepository> repository, std::vector<Giveaway>* out) {
    *out = co_await repository->pastWinners();
}

QCoro::Task<GiveawayHome> loadGiveawayHome(std::shared_ptr<GiveawaysRepository> repository) {
    GiveawayHome home;
    // Has to finish first, since the ticket count needs the giveaway's id.
    home.current = co_await repository->current();
    // The tickets and the winners side by side; the home fails as a whole when either does.
    std::vector<QCoro::Task<void>> reads;
    // Without a running giveaway no tickets are read and myTickets keeps its initial value; the
    // winners are read either way.
    if (home.current)
        reads.push_back(readTickets(repository, home.current->id(), &home.myTickets));
    reads.push_back(readWinners(repository, &home.pastWinners));
    // The reads write into home, which lives in this coroutine's frame, so they must be awaited
    // before it is moved out.
    co_await allOf(std::move(reads));
    co_return home;
}

// Lets the claims provider's function stay an ordinary one that returns a task in both branches,
// where a co_return would make it a coroutine.
QCoro::Task<std::vector<GiveawayClaim>> noClaims() {
    co_return std::vector<GiveawayClaim>{};
}

} // namespace

// The user is watched for the dependency alone: signing in or out reloads the home, whose ticket
// count belongs to the member.
const FutureProvider<GiveawayHome> giveawayHomeProvider(
    [](Ref& ref) -> QCoro::Task<GiveawayHome> {
        (void)ref.watch(currentUserProvider);
        return loadGiveawayHome(ref.watch(giveawaysRepositoryProvider));
    },
    {.name = "giveawayHomeProvider"});

const FutureProvider<std::vector<GiveawayClaim>> giveawayClaimsProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<GiveawayClaim>> {
        // Signed out, the answer is an empty list without building a request; watching the user
        // makes the provider run again after a sign-in.
        if (!ref.watch(currentUserProvider))
            return noClaims();
        return ref.watch(giveawaysRepositoryProvider)->claims();
    },
    {.name = "giveawayClaimsProvider", .autoDispose = true});

} // namespace dadav
