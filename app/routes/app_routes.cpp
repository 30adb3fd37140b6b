// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_routes.h"

#include "core/async/timeout.h"
#include "core/backend/session_providers.h"
#include "core/config/app_config.h"
#include "core/crash/crash_providers.h"
#include "core/router/route_builders.h"
#include "features/import/import_providers.h"
#include "features/loans/loans_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/collection_ai_tools_controller.h"
#include "features/vault/vault_providers.h"
#include "routes/app_destinations.h"
#include "routes/entry_gates.h"

#include <QLoggingCategory>

namespace dadav {

namespace {

// Builds the window's route table and its router. The top routes and redirects are made here, the
// pages come from the feature lists and the unbuilt pages, and joinRoutes merges them before the
// leave guards go on. Callbacks read sign-in state, gates and held pages through Ref when they
// run, not when the table is built. That is what allows the same table to be built with a null
// Ref, just for matching paths. A change of sign-in or member state asks the router to refresh.
Q_LOGGING_CATEGORY(lcAppRoutes, "dadav.routes")

using routes::page;
using routes::param;
using routes::redirectTo;

// Free coroutines that take what they use by value: a task must not refer to the route that
// started it, which can go with its router while the task waits.
QCoro::Task<std::optional<QString>> labelDestination(AppRouteServices services, QString code) {
    // Stays none when there is no lookup service, when the lookup throws or times out, and when
    // the code is unknown; each of these ends at the vault.
    std::optional<QString> id;
    try {
        if (services.idForLabelCode)
            id = co_await withTimeout(*services.clock, services.idForLabelCode(std::move(code)),
                                      std::chrono::duration_cast<Clock::Duration>(services.labelLookupLimit));
    } catch (const std::exception& error) {
        // An unreachable backend or a slow answer opens the vault, as an unknown code does.
        qCInfo(lcAppRoutes) << "A label lookup failed:" << error.what();
        id.reset();
    }
    // An empty id is treated as none, since it would give "/vault/" with no item. Encoding keeps
    // an id with a slash or "?" within one path segment.
    if (id && !id->isEmpty())
        co_return QStringLiteral("/vault/") + encodePathSegment(*id);
    co_return QStringLiteral("/vault");
}

QCoro::Task<std::optional<QString>> startDestination(bool signedIn, EntryGates gates) {
    // Gates without a startupHomePath function send even a signed-in member to the landing page,
    // as calling an empty function would throw.
    if (!signedIn || !gates.startupHomePath)
        co_return QStringLiteral("/landing");
    co_return co_await gates.startupHomePath();
}

// Keeps the member on a page while its screen says `held`, with `notice` as the reason.
LeaveGuard heldLeaveGuard(Ref ref, const StateProvider<bool>& held, QString notice) {
    // Ref and notice are copied into the guard, but `held` is kept by reference, so the provider
    // has to outlive every table that carries the guard. None lets the member leave.
    return [ref, &held, notice](const RouteMatch&, const RouteMatch&) -> std::optional<QString> {
        // Holding applies only while signed in, so a page left in its held state cannot stop a
        // member who has signed out from leaving it.
        if (!ref.read(held) || !ref.read(isSignedInProvider))
            return std::nullopt;
        // The ban and terms gates always win over what the page holds.
        const auto standing = ref.read(entryGatesProvider).standing();
        // With no standing known, neither gate applies and the hold remains.
        if (standing && (standing->banned || !standing->acceptedCurrentTerms))
            return std::nullopt;
        return notice;
    };
}

// The shell's branches, in order, each named by the path a branch switch opens.
const QStringList kShellBranchHomes{QStringLiteral("/vault"),   QStringLiteral("/community"),
                                    QStringLiteral("/curator"), QStringLiteral("/messages"),
                                    QStringLiteral("/profile"), QStringLiteral("/sketch-to-cad")};

std::vector<Route> topRoutes(Ref ref, const AppRouteServices& services) {
    std::vector<Route> top;
    for (const auto& legacy : legacyPaths()) {
        // The whole location text goes in, not just the path, so "/watch?sort=new" arrives at
        // "/market/watch" with its query.
        top.push_back(Route{.path = legacy.legacy, .redirect = [](const RouteMatch& m) {
                                return std::optional<QString>(canonicalAppDestination(m.location.text));
                            }});
    }
    // Sign-in state and gates are read when "/start" is opened and passed by value, so the
    // coroutine needs neither the route nor Ref while it waits.
    top.push_back(Route{.path = QStringLiteral("/start"), .asyncRedirect = [ref](RouteMatch) {
                            return startDestination(ref.read(isSignedInProvider),
                                                    ref.read(entryGatesProvider));
                        }});
    top.push_back(redirectTo(QStringLiteral("/friends"), QStringLiteral("/messages/friends")));
    top.push_back(Route{.path = QStringLiteral("/i/:code"), .asyncRedirect = [services](RouteMatch m) {
                            return labelDestination(services, m.param(QStringLiteral("code")));
                        }});
    top.push_back(redirectTo(QStringLiteral("/drops"), QStringLiteral("/market/drops")));
    top.push_back(redirectTo(QStringLiteral("/finder"), QStringLiteral("/market/finder")));
    // Has to stay ahead of the ":id" route below, which would otherwise take "appeal" for an id;
    // joinRoutes keeps the top routes in the order given.
    top.push_back(redirectTo(QStringLiteral("/trading-post/appeal"), QStringLiteral("/case/appeal")));
    top.push_back(redirectTo(QStringLiteral("/trading-post/:id"), QStringLiteral("/case")));
    top.push_back(redirectTo(QStringLiteral("/trading"), QStringLiteral("/case")));
    top.push_back(redirectTo(QStringLiteral("/trading/:id"), QStringLiteral("/case")));
    top.push_back(page(QStringLiteral("/w/:token"), QStringLiteral("SharedWishlistScreen"),
                       param(QStringLiteral("token"), QStringLiteral("token"))));
    // The check belongs inside this callback, which runs when the page opens. safeAppDestination
    // uses appRoutePatterns(), which builds this very table, so calling it during the build would
    // re-enter that function's static initialisation.
    top.push_back(page(QStringLiteral("/welcome"), QStringLiteral("WelcomeScreen"), [](const RouteMatch& m) {
        // Only a destination the table accepts rides on past the gate.
        const std::optional<QString> next = safeAppDestination(m.query(QStringLiteral("next")));
        // The key is there even without a destination, then with a null value.
        return QVariantMap{{QStringLiteral("next"), next ? QVariant(*next) : QVariant()}};
    }));
    top.push_back(page(QStringLiteral("/banned"), QStringLiteral("BannedScreen")));
    top.push_back(page(QStringLiteral("/p/:token"), QStringLiteral("ProvenanceClaimScreen"),
                       param(QStringLiteral("token"), QStringLiteral("token"))));
    return top;
}

} // namespace

const Provider<AppRouteServices> appRouteServicesProvider(
    [](Ref& ref) {
        AppRouteServices services;
        // The repository is read at each lookup, so creating the services does not yet need one.
        services.idForLabelCode = [ref](QString code) {
            return ref.read(vaultRepositoryProvider)->idForLabelCode(std::move(code));
        };
        // Through the window's crash reporter (and its privacy filter) once start-up has one.
        std::weak_ptr<crash::CrashReporter> reporter = ref.read(crash::crashReporterProvider);
        // Held weakly, so this callback does not keep the reporter alive. The message is logged in
        // either case; once the reporter is gone, lock() passes on a null one.
        services.reportMessage = [reporter](const QString& message) {
            qCInfo(lcAppRoutes) << message;
            crash::reportMessageInBackground(reporter.lock(), message);
        };
        services.backendProjectAddress = AppConfig::current().backendUrl;
        return services;
    },
    {.name = "appRouteServicesProvider"});

RouteTable appRouteTable(Ref ref, AppRouteServices services) {
    std::vector<PlacedRoute> placed;
    // The lists get only the backend address; pages read whatever else they need themselves.
    const FeatureRouteInputs inputs{.backendProjectAddress = services.backendProjectAddress};
    for (const FeatureRouteList list : appFeatureRouteLists()) {
        std::vector<PlacedRoute> routes = list(inputs).routes;
        std::move(routes.begin(), routes.end(), std::back_inserter(placed));
    }
    // Added after the features' routes, so within a branch an unbuilt page follows the built ones,
    // unless it is the branch's home.
    std::vector<PlacedRoute> unbuilt = routes::unbuiltPages();
    std::move(unbuilt.begin(), unbuilt.end(), std::back_inserter(placed));
    routes::JoinedRoutes joined =
        routes::joinRoutes(topRoutes(ref, services), kShellBranchHomes, std::move(placed));
    // Guards go on after the join, when each path can be looked up whichever list brought it, and
    // before the table takes the vectors. routeAt throws if one of these paths is missing, so
    // renaming such a page means changing its line here too.
    routes::routeAt(joined, QStringLiteral("/vault")).leaveGuard =
        heldLeaveGuard(ref, collectionEditingProvider, kVaultLeaveNotice);
    routes::routeAt(joined, QStringLiteral("/vault/import")).leaveGuard =
        heldLeaveGuard(ref, importSaveFrozenProvider, QString::fromUtf8(import_text::kLockedSave));
    routes::routeAt(joined, QStringLiteral("/vault/ai-tools")).leaveGuard =
        heldLeaveGuard(ref, collectionAiToolsHeldProvider, collection_ai_tools_text::kStopNote);
    routes::routeAt(joined, QStringLiteral("/loans/new")).leaveGuard =
        heldLeaveGuard(ref, newLoanHeldProvider, kNewLoanHeldNotice);
    return RouteTable(std::move(joined.top), std::move(joined.branches));
}

// Built once, at the first call, and meant for matching paths. A null Ref and default services are
// enough because building only stores the callbacks; running the "/start" redirect or a leave
// guard of this table would read through the null Ref.
const RouteTable& appRoutePatterns() {
    static const RouteTable patterns = appRouteTable(Ref(nullptr), {});
    return patterns;
}

PageDescription routeNotFoundPage(const RouteLocation& location,
                                  const std::function<void(const QString&)>& report) {
    // An empty function means nobody wants the report. The report carries the fixed message alone;
    // the path and query go only into the page's text, and a fragment appears in neither.
    if (report)
        report(kRouteNotFoundMessage);
    QString shown = location.path;
    if (location.query)
        shown += QLatin1Char('?') + *location.query;
    return PageDescription{kRouteNotFoundScreen,
                           {{QStringLiteral("text"), QString(kRouteNotFoundText + shown)}}};
}

QString initialAppLocation(const QString& platformLocation) {
    // The root is no page to begin on, so it counts as no location and leads to "/start", which
    // then picks the landing page or the member's home.
    if (platformLocation.isEmpty() || platformLocation == QStringLiteral("/"))
        return QStringLiteral("/start");
    return platformLocation;
}

Override appRouterOverride() {
    return overrideWith(routerProvider, [](Ref& ref) {
        const AppRouteServices services = ref.read(appRouteServicesProvider);
        RouterOptions options;
        options.initialLocation = initialAppLocation(QString());
        // Gates and sign-in state are read afresh on each call, so a redirect after a refresh sees
        // the new values.
        options.redirect = [ref](const RouteLocation& location) {
            const EntryGates gates = ref.read(entryGatesProvider);
            const bool signedIn = ref.read(isSignedInProvider);
            // The standing is asked for only while signed in; otherwise the entry rules get none.
            return entryRedirect(location, {.signedIn = signedIn,
                                            .standing = signedIn ? gates.standing() : std::nullopt,
                                            .entryDestination = gates.entryDestination});
        };
        options.errorPage = [report = services.reportMessage](const RouteLocation& location) {
            return routeNotFoundPage(location, report);
        };
        auto router = std::make_shared<Router>(appRouteTable(ref, services), std::move(options));
        // The listeners hold the router weakly, so they do not extend its life; a change that
        // arrives after it is gone does nothing.
        const std::weak_ptr<Router> weak = router;
        // The parameters are generic because one callback serves two providers with different
        // value types. The values go unused, as the redirect reads the state itself.
        const auto refresh = [weak](const auto&, const auto&) {
            if (const auto live = weak.lock())
                live->refresh();
        };
        // Both are needed: signing in or out changes the first, while a member's own data can
        // change with the sign-in state unchanged.
        ref.listen(authStateProvider, refresh);
        ref.listen(meProvider, refresh);
        return router;
    });
}

Override appScreenSlotsOverride() {
    return overrideWith(screenSlotsProvider, [](Ref&) {
        auto joined = std::make_shared<ScreenSlots>();
        // Default inputs will do here, because only the fills are taken and the routes of this
        // call are dropped.
        for (const FeatureRouteList list : appFeatureRouteLists())
            joined->add(list({}).fills);
        return std::shared_ptr<const ScreenSlots>(std::move(joined));
    });
}

void popOrGoToVault(Router& router) {
    router.popOrGo(QStringLiteral("/vault"));
}

} // namespace dadav
