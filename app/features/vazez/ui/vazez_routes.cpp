// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_routes.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/media/image_transcoding.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "desktop/capture/desktop_capture.h"
#include "desktop/capture/qt_clipboard_image.h"
#include "desktop/channels/host_channels.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/credits/credit_state.h"
#include "features/vazez/ui/vazez_fab.h"
#include "features/vazez/ui/vazez_history_screen.h"
#include "features/vazez/ui/vazez_live_watch_screen.h"
#include "features/vazez/ui/vazez_screen.h"
#include "features/vazez/vazez_intake.h"
#include "features/vazez/vazez_repository.h"
#include "plugins/web_engine_view.h"
#include "shared/dadav_browser.h"

namespace dadav {

namespace {

// Connects the price check to the app's router and slots. vazezRoutes lists the routes under
// "/market" and "/vault", ties each to a screen factory by name, and fills three floating button
// slots. For the two check pages, the route's query (and, for the main one, its extra value)
// becomes a map of arguments that the factory or the screen reads back. The factories look up
// shared services in the window's ProviderContainer and pack them into closures, which the screens
// call later. Those closures share ownership of the services, hold the router weakly and keep the
// container as a plain pointer.
const QString kVazezPath = QStringLiteral("/market/vazez");
constexpr double kScreenshotWidth = 1600;

// An intake passed as the route's extra wins over the query: "q" is read only when there is no
// intake or it carries no hint. The picture can come from the intake alone. For
// "/market/vazez?q=diver" without an extra, the hint comes from "q" and the image stays an invalid
// QVariant.
QVariantMap vazezArguments(const RouteMatch& m) {
    // The exact type is checked first because value() gives a default-built object when it can't
    // convert, which would pass for a real but empty intake.
    const auto intake = m.extra.metaType() == QMetaType::fromType<VazezIntake>()
                            ? std::optional<VazezIntake>(m.extra.value<VazezIntake>())
                            : std::nullopt;
    QVariant hint =
        intake && intake->hint ? QVariant(*intake->hint) : routes::queryText(m, QStringLiteral("q"));
    QVariant image = intake && intake->image ? QVariant(*intake->image) : QVariant();
    return QVariantMap{
        {QStringLiteral("hint"), hint},
        {QStringLiteral("image"), image},
        {QStringLiteral("picker"), routes::queryFlag(m, QStringLiteral("pick"), QStringLiteral("1"))},
        {QStringLiteral("capture"), routes::queryText(m, QStringLiteral("capture"))}};
}

// A std::exception from the lookup or from the refresh ends here, so whoever awaits refreshCredits
// sees a normal completion.
QCoro::Task<void> refreshCreditsOf(ProviderContainer* container) {
    try {
        co_await container->notifier(creditBalanceProvider).refresh();
    } catch (const std::exception&) { // no balance in this window
    }
}

// Needs both the host messenger and the clipboard image. If either is absent it throws
// FormatError, which reaches the caller when the task is awaited. The clock is optional and falls
// back to the system one.
QCoro::Task<std::optional<QByteArray>> captureWith(ProviderContainer* container) {
    engine::BinaryMessenger* messenger = readOr(*container, hostMessengerProvider, nullptr);
    const std::shared_ptr<ClipboardImage> clipboard =
        readOr(*container, clipboardImageProvider, std::shared_ptr<ClipboardImage>());
    if (!messenger || !clipboard)
        throw FormatError(capture_text::kUnavailable);
    Clock* clock = readOr(*container, desktopClockProvider, &Clock::system());
    co_return co_await captureDesktopRegion(*messenger, *clock, *clipboard);
}

// The picker is taken by value, so the coroutine frame holds its own reference until it is handed
// on. An empty optional from the guard is passed through unchanged.
QCoro::Task<std::optional<DesktopFile>> pickWith(std::shared_ptr<ImagePicker> picker) {
    auto picking =
        pickImageWithDesktopGuard(std::move(picker), ImageSource::Gallery, kScreenshotWidth, std::nullopt);
    co_return co_await std::move(picking);
}

// Drops the result of openWebAddress, which leaves a task without a value for runDetached.
QCoro::Task<void> openOutside(QString address) {
    (void)co_await openWebAddress(std::move(address));
}

QWidget* makeVazezScreen(const PageDescription& page, ProviderContainer& container, QWidget* parent) {
    ProviderContainer* c = &container; // one per window; it outlives the screen
    // Held weakly so that the screen's closures don't prolong the router's life. Once it is gone,
    // push does nothing and isCurrent answers true.
    const std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    const std::shared_ptr<VazezRepository> repository =
        readOr(container, vazezRepositoryProvider, std::shared_ptr<VazezRepository>());
    const std::shared_ptr<ImagePicker> picker =
        readOr(container, imagePickerProvider, std::shared_ptr<ImagePicker>());

    // confirmReview, askName, canReview and clearSnackBars are left unset here; the VazezScreen
    // constructor supplies them, as they need the screen itself.
    VazezCheckController::Services services;
    services.identify = [repository](QByteArray jpeg, std::optional<QString> hint) {
        return repository->identify(std::move(jpeg), std::move(hint));
    };
    services.price = [repository](QString title) { return repository->price(std::move(title)); };
    services.resolveUrl = [repository](QString link) { return repository->resolveUrl(std::move(link)); };
    services.downloadImage = [](QString url) { return downloadVazezPicture(std::move(url)); };
    // These lambdas are not coroutines themselves. They pass their captures as arguments to one,
    // so a suspended task doesn't refer back to the closure.
    services.refreshCredits = [c] { return refreshCreditsOf(c); };
    services.captureRegion = [c] { return captureWith(c); };
    services.pickScreenshot = [picker] { return pickWith(picker); };
    // The same size cap as the screen's drop zone, so a chosen file and a dropped one meet the
    // same limit.
    services.readScreenshot = [](DesktopFile file) {
        return readDesktopBytes(std::move(file), kDesktopPhotoCap);
    };
    services.transcode = [](QByteArray bytes) { return transcodeToJpeg(std::move(bytes)); };
    services.haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());

    VazezScreen::Navigation navigation;
    navigation.push = [weak](QString location, QVariant extra) {
        if (const auto router = weak.lock())
            (void)router->push(location, std::move(extra));
    };
    navigation.openWeb = [](QString address) {
        runDetached(openOutside(std::move(address)), QStringLiteral("vazez link"));
    };
    // Compares the path alone, so a query such as "?q=diver" doesn't matter. While another page is
    // the current location this is false, and the screen's canReview then refuses.
    navigation.isCurrent = [weak] {
        const auto router = weak.lock();
        return !router || RouteLocation::parse(router->location()).path == kVazezPath;
    };
    return new VazezScreen(c, std::move(services), VazezScreenValues::fromArguments(page.arguments),
                           std::move(navigation), parent);
}

QWidget* makeVazezLiveWatchScreen(const PageDescription& page, ProviderContainer& container,
                                  QWidget* parent) {
    ProviderContainer* c = &container;
    const std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    const std::shared_ptr<VazezRepository> repository =
        readOr(container, vazezRepositoryProvider, std::shared_ptr<VazezRepository>());
    const std::shared_ptr<Haptics> haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    VazezLiveWatchScreen::Services services;
    services.webViews = readOr(container, webViewFactoryProvider, std::shared_ptr<WebViewFactory>());
    services.preferences = readOr(container, preferencesProvider, std::shared_ptr<Preferences>());
    // Unlike the main screen, this one passes a third argument to identify that marks the request
    // as coming from the live watch.
    services.check.identify = [repository](QByteArray jpeg, std::optional<QString> hint) {
        return repository->identify(std::move(jpeg), std::move(hint), QStringLiteral("mobile-live"));
    };
    services.check.price = [repository](QString title) { return repository->price(std::move(title)); };
    services.check.refreshCredits = [c] { return refreshCreditsOf(c); };
    // haptics may be null, which makes both calls do nothing. error() returns a task and has to be
    // detached, while heavyImpact() is a plain call.
    services.check.errorHaptic = [haptics] {
        if (haptics)
            runDetached(haptics->error(), QStringLiteral("vazez haptics"));
    };
    services.check.heavyHaptic = [haptics] {
        if (haptics)
            haptics->heavyImpact();
    };
    services.push = [weak](QString location) {
        if (const auto router = weak.lock())
            (void)router->push(location);
    };
    services.openWeb = [](QString address) {
        runDetached(openOutside(std::move(address)), QStringLiteral("vazez link"));
    };
    services.haptics = haptics;
    // Only a real string counts as an address. A missing argument becomes nullopt instead of the
    // empty string that toString() would give.
    const QVariant url = page.arguments.value(QStringLiteral("url"));
    return new VazezLiveWatchScreen(
        url.typeId() == QMetaType::QString ? std::optional<QString>(url.toString()) : std::nullopt,
        std::move(services), parent);
}

} // namespace

FeatureRoutes vazezRoutes(const FeatureRouteInputs&) {
    FeatureRoutes list;
    list.routes.push_back(
        under(QStringLiteral("/market"),
              routes::page(QStringLiteral("vazez"), QStringLiteral("VazezScreen"), &vazezArguments)));
    // The name must equal the one given to routes::page above, since it is what ties the route to
    // its factory.
    list.screens.push_back({QStringLiteral("VazezScreen"), &makeVazezScreen});
    list.routes.push_back(under(
        QStringLiteral("/market"),
        routes::page(
            QStringLiteral("vazez-live"), QStringLiteral("VazezLiveWatchScreen"), [](const RouteMatch& m) {
                return QVariantMap{{QStringLiteral("url"), routes::queryText(m, QStringLiteral("url"))}};
            })));
    list.screens.push_back({QStringLiteral("VazezLiveWatchScreen"), &makeVazezLiveWatchScreen});
    // Gives "/vault/snipes", the location that the history button in VazezScreen pushes; change
    // both together.
    list.routes.push_back(
        under(QStringLiteral("/vault"),
              routes::page(QStringLiteral("snipes"), QStringLiteral("VazezHistoryScreen"))));
    list.screens.push_back(
        {QStringLiteral("VazezHistoryScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new VazezHistoryScreen(container, parent);
         }});
    // The vault's small button and the board's and the hub's regular ones open the same sheet.
    for (const auto& [slot, small] :
         {std::pair{slot_names::vaultFloatingButton, true}, std::pair{slot_names::caseFloatingButton, false},
          std::pair{slot_names::communityFloatingButton, false}}) {
        // small is copied into each closure, because the closure is called after the loop has
        // ended.
        list.fills.push_back(
            {slot,
             [small](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
                 // go is copied out of the context, which is only a reference for the length of
                 // this call, while the button may be pressed much later. An empty go makes a
                 // press do nothing.
                 return new VazezFab(
                     small,
                     [go = context.go](QString location) {
                         if (go)
                             go(location);
                     },
                     readOr(container, hapticsProvider, std::shared_ptr<Haptics>()), parent);
             }});
    }
    return list;
}

} // namespace dadav
