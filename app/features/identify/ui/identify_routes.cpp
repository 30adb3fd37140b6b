// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/ui/identify_routes.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "desktop/camera/desktop_camera_providers.h"
#include "desktop/channels/host_channels.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/credits/credit_state.h"
#include "features/identify/describe_item_repository.h"
#include "features/identify/identify_repository.h"
#include "features/identify/ui/barcode_screen.h"
#include "features/identify/ui/collection_ai_tools_screen.h"
#include "features/identify/ui/describe_item_screen.h"
#include "features/identify/ui/identify_screen.h"

namespace dadav {

namespace {

// Declares the identification routes and builds their screens. identifyRoutes() ties paths to
// screen names and those names to factory functions, and its page builders put the route's data
// into an argument map. A factory turns that map and the values read from the provider container
// into a set of service functions for the screen. Those functions hold the router weakly,
// repositories and the image picker by shared pointer, and the container by plain pointer, so the
// container must outlive the screens.
constexpr double kPhotoFileWidth = 1600;

// The calls hold their repository for as long as they run.
QCoro::Task<Json> lookupWith(std::shared_ptr<IdentifyRepository> repository, QString code) {
    // Both parameters are taken by value and so live in the coroutine's frame. A reference could
    // dangle once the calling lambda has returned and the lookup is still waiting.
    co_return co_await repository->lookupBarcode(std::move(code));
}

// A failed refresh is swallowed, so a caller awaiting it carries on as if it had finished. The
// container is a plain pointer and has to stay alive until the task ends.
QCoro::Task<void> refreshCreditsOf(ProviderContainer* container) {
    try {
        co_await container->notifier(creditBalanceProvider).refresh();
    } catch (const std::exception&) { // no balance in this window
    }
}

// Yields the bytes of the chosen file, or nothing when the picker returns no file. An exception
// while picking or reading is not caught here and reaches the caller.
QCoro::Task<std::optional<QByteArray>> choosePhotoFileWith(std::shared_ptr<ImagePicker> picker) {
    const std::optional<DesktopFile> file = co_await pickImageWithDesktopGuard(
        std::move(picker), ImageSource::Gallery, kPhotoFileWidth, std::nullopt);
    if (!file)
        co_return std::nullopt;
    const DesktopFileContent content = co_await readDesktopFile(*file);
    co_return content.bytes;
}

// Falls back to an empty pointer, so a container that cannot supply the repository still gets a
// screen.
std::shared_ptr<IdentifyRepository> repositoryOf(ProviderContainer& container) {
    return readOr(container, identifyRepositoryProvider, std::shared_ptr<IdentifyRepository>());
}

QWidget* makeIdentifyScreen(const PageDescription& page, ProviderContainer& container, QWidget* parent) {
    // The screen keeps the functions below, so a strong pointer would keep the router alive with
    // it. With a weak one, navigation after the router has gone does nothing.
    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    ProviderContainer* c = &container; // one per window; it outlives the screen
    const std::shared_ptr<IdentifyRepository> repository = repositoryOf(container);
    IdentifyController::Services services;
    // Read anew at each call, so a change of member while the page is open is noticed. The
    // repository and the picker, by contrast, are read once, when the page is built.
    services.currentUserId = [c] { return readOr(*c, identifyMemberProvider, std::optional<QString>()); };
    useIdentifyRepository(services, repository);
    services.refreshCredits = [c] { return refreshCreditsOf(c); };
    const std::shared_ptr<ImagePicker> picker =
        readOr(container, imagePickerProvider, std::shared_ptr<ImagePicker>());
    services.choosePhotoFile = [picker] { return choosePhotoFileWith(picker); };
    services.go = [weak](QString location, QVariant extra) {
        if (const auto r = weak.lock())
            r->go(location, std::move(extra));
    };
    // Hands a value back through the router's pop(), whereas go opens a location with extra data.
    services.closeWithResult = [weak](QVariant result) {
        if (const auto r = weak.lock())
            r->pop(std::move(result));
    };
    services.haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    // The system clock stands in when the provider gives none.
    services.clock = readOr(container, desktopClockProvider, &Clock::system());

    IdentifyController::Options options;
    const QVariant image = page.arguments.value(QStringLiteral("image"));
    // The argument may be absent, as on the wishlist route, or hold something else. Only a real
    // QByteArray counts as a photo; otherwise the page opens without one.
    if (image.typeId() == QMetaType::QByteArray)
        options.photo = image.toByteArray();
    // A missing argument is an invalid QVariant, which toBool() turns into false.
    options.pickMode = page.arguments.value(QStringLiteral("pickMode")).toBool();
    const QVariant list = page.arguments.value(QStringLiteral("list"));
    // The id needs both the wishlist flag and a usable list. With the flag set and a list of "7"
    // it becomes "7"; with the flag but no list it stays unset, and the fallback below is
    // "/vault".
    if (page.arguments.value(QStringLiteral("forWishlist")).toBool() && list.isValid() && !list.isNull())
        options.wishlistId = list.toString();
    // Must be worked out before the options are moved into the screen on the next statement.
    const QString fallback = options.wishlistId ? QStringLiteral("/wishlist") : QStringLiteral("/vault");
    return new IdentifyScreen(
        &container, std::move(services), std::move(options),
        [weak, fallback] {
            if (const auto r = weak.lock())
                r->popOrGo(fallback);
        },
        parent);
}

// Needs fewer services than the identify page: a lookup, navigation and haptics. It reads no
// member and refreshes no credits.
QWidget* makeBarcodeScreen(const PageDescription& page, ProviderContainer& container, QWidget* parent) {
    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    const std::shared_ptr<IdentifyRepository> repository = repositoryOf(container);
    BarcodeController::Services services;
    // The lambda owns a share of the repository, and each call passes another one to the
    // coroutine, so a running lookup survives the screen.
    services.lookup = [repository](QString code) { return lookupWith(repository, std::move(code)); };
    services.go = [weak](QString location, QVariant extra) {
        if (const auto r = weak.lock())
            r->go(location, std::move(extra));
    };
    services.haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    std::optional<QString> wishlistId;
    const QVariant list = page.arguments.value(QStringLiteral("list"));
    if (page.arguments.value(QStringLiteral("forWishlist")).toBool() && list.isValid() && !list.isNull())
        wishlistId = list.toString();
    // Chosen before wishlistId is moved away. Without a wishlist the way out leads to the identify
    // page, not to the vault itself.
    const QString fallback = wishlistId ? QStringLiteral("/wishlist") : QStringLiteral("/vault/identify");
    return new BarcodeScreen(
        std::move(services), std::move(wishlistId),
        readOr(container, desktopCameraControllerFactoryProvider, DesktopCameraControllerFactory()),
        [weak, fallback] {
            if (const auto r = weak.lock())
                r->popOrGo(fallback);
        },
        {}, parent);
}

// The page takes no arguments, so the description is ignored. The speech hub is passed as nullptr,
// which leaves the choice of one to the controller.
QWidget* makeDescribeItemScreen(const PageDescription&, ProviderContainer& container, QWidget* parent) {
    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    ProviderContainer* c = &container; // one per window; it outlives the screen
    DescribeItemController::Services services;
    services.currentUserId = [c] { return readOr(*c, identifyMemberProvider, std::optional<QString>()); };
    useDescribeItemRepository(services, readOr(container, describeItemRepositoryProvider,
                                               std::shared_ptr<DescribeItemRepository>()));
    services.refreshCredits = [c] { return refreshCreditsOf(c); };
    services.go = [weak](QString location, QVariant extra) {
        if (const auto r = weak.lock())
            r->go(location, std::move(extra));
    };
    services.haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    return new DescribeItemScreen(
        std::move(services),
        [weak] {
            if (const auto r = weak.lock())
                r->popOrGo(QStringLiteral("/vault"));
        },
        nullptr, parent);
}

QWidget* makeCollectionAiToolsScreen(const PageDescription&, ProviderContainer& container, QWidget* parent) {
    // Two cases are covered: the fallback serves when the provider cannot be read, and the test
    // below serves when it yields a null clock. The screen takes a reference and could not accept
    // null.
    Clock* clock = readOr(container, desktopClockProvider, &Clock::system());
    return new CollectionAiToolsScreen(container, {}, clock ? *clock : Clock::system(), parent);
}

} // namespace

FeatureRoutes identifyRoutes(const FeatureRouteInputs&) {
    using routes::extraOf;
    using routes::page;
    using routes::queryText;
    // The lambda that uses this type runs after the function has returned, so it captures a copy.
    const QMetaType bytes = QMetaType::fromType<QByteArray>();
    // The variable has the same name as the routes namespace. routes::fixed below still resolves,
    // because a name before :: is looked up among namespaces and types, not variables.
    FeatureRoutes routes;
    routes.routes.push_back(
        under(QStringLiteral("/vault"),
              page(QStringLiteral("identify"), QStringLiteral("IdentifyScreen"), [=](const RouteMatch& m) {
                  // The vault version carries the photo passed as the route's extra data and names
                  // no list, so its screen never gets a wishlist id.
                  return QVariantMap{{QStringLiteral("forWishlist"), false},
                                     {QStringLiteral("image"), extraOf(m, bytes)},
                                     {QStringLiteral("pickMode"), false}};
              })));
    // The same screen name as above with other arguments: the list comes from the query and no
    // image is passed. Both paths therefore share one factory.
    routes.routes.push_back(
        under(QStringLiteral("/wishlist"),
              page(QStringLiteral("identify"), QStringLiteral("IdentifyScreen"), [](const RouteMatch& m) {
                  return QVariantMap{{QStringLiteral("forWishlist"), true},
                                     {QStringLiteral("list"), queryText(m, QStringLiteral("list"))},
                                     {QStringLiteral("pickMode"), false}};
              })));
    // These arguments do not depend on the match, so a fixed map replaces the lambda.
    routes.routes.push_back(
        under(QStringLiteral("/vault"), page(QStringLiteral("barcode"), QStringLiteral("BarcodeScreen"),
                                             routes::fixed({{QStringLiteral("forWishlist"), false}}))));
    routes.routes.push_back(
        under(QStringLiteral("/wishlist"),
              page(QStringLiteral("barcode"), QStringLiteral("BarcodeScreen"), [](const RouteMatch& m) {
                  return QVariantMap{{QStringLiteral("forWishlist"), true},
                                     {QStringLiteral("list"), queryText(m, QStringLiteral("list"))}};
              })));
    routes.routes.push_back(under(QStringLiteral("/vault"), page(QStringLiteral("ai-tools"),
                                                                 QStringLiteral("CollectionAiToolsScreen"))));
    // The string is the link between a route and its factory and must match the name given to
    // page() exactly.
    routes.screens.push_back({QStringLiteral("IdentifyScreen"), makeIdentifyScreen});
    routes.screens.push_back({QStringLiteral("BarcodeScreen"), makeBarcodeScreen});
    routes.routes.push_back(under(QStringLiteral("/vault"),
                                  page(QStringLiteral("describe"), QStringLiteral("DescribeItemScreen"))));
    routes.screens.push_back({QStringLiteral("CollectionAiToolsScreen"), makeCollectionAiToolsScreen});
    routes.screens.push_back({QStringLiteral("DescribeItemScreen"), makeDescribeItemScreen});
    return routes;
}

} // namespace dadav
