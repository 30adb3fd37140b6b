// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/screen_registry.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/camera/desktop_camera_providers.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "desktop/shell/ui/web_handoff_screen.h"
#include "features/admin/admin_access.h"
#include "features/admin/ui/admin_actions_screen.h"
#include "features/admin/ui/admin_home_screen.h"
#include "features/auth/auth_providers.h"
#include "features/auth/ui/login_screen.h"
#include "features/curator/ui/assess_screen.h"
#include "features/curator/ui/curator_screen.h"
#include "features/import/import_providers.h"
#include "features/import/ui/import_screen.h"
#include "features/intake/intake_providers.h"
#include "features/intake/ui/intake_review_screen.h"
#include "features/intake/ui/intake_screen.h"
#include "features/inventory_labels/ui/inventory_labels_screen.h"
#include "features/item_pages/ui/bill_of_sale_screen.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/item_pages/ui/knife_editor_screen.h"
#include "features/item_pages/ui/knife_photos_screen.h"
#include "features/item_pages/ui/shared_knife_screen.h"
#include "features/maintenance/ui/maintenance_activity_screen.h"
#include "features/maintenance/ui/maintenance_screen.h"
#include "features/notifications/ui/notifications_screen.h"
#include "features/profile/ui/banned_screen.h"
#include "features/profile/ui/welcome_screen.h"
#include "features/reports/ui/compare_items_screen.h"
#include "features/reports/ui/insurance_schedule_screen.h"
#include "features/reports/ui/matrix_screen.h"
#include "features/vault/screens/ui/sold_screen.h"
#include "features/vault/screens/ui/trash_screen.h"
#include "features/vault/screens/ui/vault_screen.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "routes/app_routes.h"
#include "routes/ui/placeholder_screen.h"

#include <QJsonDocument>

namespace dadav {

QWidget* ScreenRegistry::make(const PageDescription& page, ProviderContainer& container,
                              QWidget* parent) const {
    if (const auto it = m_factories.constFind(page.screen); it != m_factories.cend())
        return (*it)(page, container, parent);
    if (page.screen == kRouteNotFoundScreen)
        return new RouteNotFoundScreen(page.arguments.value(QStringLiteral("text")).toString(), parent);
    return new PlaceholderScreen(page, parent);
}

ScreenRegistry appScreens() {
    ScreenRegistry screens;
    screens.add(QStringLiteral("NotificationsScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new NotificationsScreen(container, parent);
                });
    screens.add(QStringLiteral("LoginScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    // A window without a backend client has no repository; the screen says so.
                    std::shared_ptr<AuthRepository> repository;
                    try {
                        repository = container.read(authRepositoryProvider);
                    } catch (const std::exception&) {
                    }
                    return new LoginScreen(std::move(repository), container.read(hapticsProvider), parent);
                });
    screens.add(
        QStringLiteral("WelcomeScreen"),
        [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
            const QVariant next = page.arguments.value(QStringLiteral("next"));
            auto* screen = new WelcomeScreen(
                container, next.isNull() ? std::nullopt : std::optional<QString>(next.toString()), parent);
            std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
            QObject::connect(screen, &WelcomeScreen::enter, screen, [weak](const QString& destination) {
                if (const auto r = weak.lock())
                    r->go(destination);
            });
            return screen;
        });
    screens.add(QStringLiteral("BannedScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    auto* screen = new BannedScreen(container, parent);
                    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
                    // The staff conversation takes this screen's place; the ban keeps "/messages" open.
                    QObject::connect(screen, &BannedScreen::openConversation, screen,
                                     [weak](const QString& path) {
                                         if (const auto r = weak.lock())
                                             r->go(path);
                                     });
                    return screen;
                });
    screens.add(QStringLiteral("VaultScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    const QVariant select = page.arguments.value(QStringLiteral("select"));
                    return new VaultScreen(
                        container, select.isNull() ? std::nullopt : std::optional<QString>(select.toString()),
                        {}, parent);
                });
    screens.add(QStringLiteral("KnifeEditorScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    const QVariantMap& a = page.arguments;
                    KnifeEditorInputs inputs;
                    if (const QVariant id = a.value(QStringLiteral("id")); !id.isNull())
                        inputs.id = id.toString();
                    if (const QVariant prefill = a.value(QStringLiteral("prefill"));
                        prefill.typeId() == QMetaType::QVariantMap)
                        inputs.draft =
                            parseJson(QJsonDocument::fromVariant(prefill).toJson(QJsonDocument::Compact));
                    inputs.openImport = a.value(QStringLiteral("import")).toBool();
                    inputs.openCatalog = a.value(QStringLiteral("catalog")).toBool();
                    inputs.focusAvailability = a.value(QStringLiteral("availability")).toBool();
                    return new KnifeEditorScreen(container, std::move(inputs), {}, parent);
                });
    screens.add(QStringLiteral("KnifeDetailScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    const QVariant ids = page.arguments.value(QStringLiteral("ids"));
                    return new KnifeDetailScreen(
                        container, page.arguments.value(QStringLiteral("id")).toString(),
                        ids.isNull() ? std::nullopt : std::optional<QStringList>(ids.toStringList()), {},
                        parent);
                });
    screens.add(QStringLiteral("BillOfSaleScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new BillOfSaleScreen(
                        container, page.arguments.value(QStringLiteral("id")).toString(), {}, parent);
                });
    screens.add(QStringLiteral("InsuranceScheduleScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new InsuranceScheduleScreen(container, {}, parent);
                });
    screens.add(QStringLiteral("CompareItemsScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new CompareItemsScreen(
                        container, page.arguments.value(QStringLiteral("ids")).toStringList(), parent);
                });
    screens.add(QStringLiteral("MatrixScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new MatrixScreen(container, parent);
                });
    screens.add(QStringLiteral("KnifePhotosScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new KnifePhotosScreen(
                        container, page.arguments.value(QStringLiteral("id")).toString(), {}, parent);
                });
    screens.add(QStringLiteral("SharedKnifeScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new SharedKnifeScreen(
                        container, page.arguments.value(QStringLiteral("token")).toString(), {}, parent);
                });
    screens.add(QStringLiteral("SoldScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new SoldScreen(container, {}, parent);
                });
    screens.add(QStringLiteral("TrashScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new TrashScreen(container, nullptr, parent);
                });
    screens.add(QStringLiteral("ImportScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    const QVariant file = page.arguments.value(QStringLiteral("file"));
                    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
                    ProviderContainer* c = &container; // one per window; it outlives the screen
                    ImportScreen::Services services;
                    services.repository = readOr(container, importRepositoryProvider, {});
                    services.dialogs = readOr(container, fileDialogsProvider, {});
                    services.haptics = readOr(container, hapticsProvider, {});
                    services.close = [weak] {
                        if (const auto r = weak.lock())
                            r->popOrGo(QStringLiteral("/vault"));
                    };
                    services.invalidateVaultList = [c] { c->invalidate(vaultListProvider); };
                    services.holdRoute = [c](bool held) {
                        c->notifier(importSaveFrozenProvider).setState(held);
                    };
                    services.valueInBackground = [c, weak] {
                        if (const auto repository = readOr(*c, vaultRepositoryProvider, {}))
                            runDetached(repository->startBackgroundValuing(),
                                        QStringLiteral("Background valuing failed"));
                        c->notifier(backgroundValuingProvider).setState(true);
                        if (const auto r = weak.lock())
                            r->go(QStringLiteral("/vault"));
                    };
                    services.go = [weak](QString location, bool replace) {
                        if (const auto r = weak.lock()) {
                            if (replace)
                                r->go(location);
                            else
                                (void)r->push(location);
                        }
                    };
                    return new ImportScreen(std::move(services),
                                            file.typeId() == QMetaType::QByteArray
                                                ? std::optional<QByteArray>(file.toByteArray())
                                                : std::nullopt,
                                            parent);
                });
    screens.add(QStringLiteral("IntakeScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
                    ProviderContainer* c = &container; // one per window; it outlives the screen
                    IntakeScreen::Services services;
                    services.repository = readOr(container, intakeRepositoryProvider, {});
                    services.currentUserId = [c] { return readOr(*c, currentUserIdProvider, {}); };
                    services.haptics = readOr(container, hapticsProvider, {});
                    services.makeController = readOr(container, desktopCameraControllerFactoryProvider, {});
                    services.dialogs = readOr(container, fileDialogsProvider, {});
                    std::weak_ptr<VaultRepository> vault = readOr(container, vaultRepositoryProvider, {});
                    services.idForLabelCode = [vault](QString code) -> QCoro::Task<std::optional<QString>> {
                        const auto repository = vault.lock();
                        if (!repository)
                            co_return std::nullopt;
                        co_return co_await repository->idForLabelCode(std::move(code));
                    };
                    services.push = [weak](QString location) {
                        const auto r = weak.lock();
                        return r ? r->push(location) : SharedFuture<QVariant>::ready(QVariant());
                    };
                    services.close = [weak] {
                        if (const auto r = weak.lock())
                            popOrGoToVault(*r);
                    };
                    return new IntakeScreen(std::move(services), parent);
                });
    screens.add(QStringLiteral("IntakeReviewScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
                    ProviderContainer* c = &container; // one per window; it outlives the screen
                    IntakeReviewScreen::Services services;
                    services.repository = readOr(container, intakeRepositoryProvider, {});
                    services.haptics = readOr(container, hapticsProvider, {});
                    services.coverFetch = [c](QString url) { return vaultCoverBytes(*c, std::move(url)); };
                    services.go = [weak](QString location) {
                        if (const auto r = weak.lock())
                            r->go(location);
                    };
                    services.back = [weak] {
                        if (const auto r = weak.lock())
                            r->popOrGo(QStringLiteral("/vault/intake"));
                    };
                    services.push = [weak](QString location, QVariant extra) {
                        if (const auto r = weak.lock())
                            (void)r->push(location, std::move(extra));
                    };
                    services.followRepository = [c](QObject* owner, auto follow) {
                        try { // a window without a backend has no queue to follow
                            c->listen(owner, intakeRepositoryProvider,
                                      [follow](const auto&, const auto& next) { follow(next); });
                        } catch (const std::exception&) {
                        }
                    };
                    return new IntakeReviewScreen(std::move(services), parent);
                });
    screens.add(QStringLiteral("WebHandoffScreen"),
                [](const PageDescription& page, ProviderContainer&, QWidget* parent) -> QWidget* {
                    const QVariantMap& a = page.arguments;
                    return new WebHandoffScreen({a.value(QStringLiteral("path")).toString(),
                                                 a.value(QStringLiteral("title")).toString(),
                                                 a.value(QStringLiteral("description")).toString(),
                                                 a.value(QStringLiteral("account")).toBool()},
                                                parent);
                });
    screens.add(QStringLiteral("CuratorScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new CuratorScreen(
                        container,
                        [&container](const QString& location) {
                            (void)container.read(routerProvider)->push(location);
                        },
                        parent);
                });
    screens.add(QStringLiteral("AssessScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new AssessScreen(
                        container,
                        [&container] { container.read(routerProvider)->popOrGo(QStringLiteral("/curator")); },
                        parent);
                });
    screens.add(QStringLiteral("AdminHomeScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    // The window's container outlives its screens.
                    auto push = [&container](const QString& path) {
                        try {
                            (void)container.read(routerProvider)->push(path);
                        } catch (const std::exception&) {
                        }
                    };
                    return new AdminHomeScreen(container, push, adminClock(container), parent);
                });
    screens.add(QStringLiteral("AdminActionsScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new AdminActionsScreen(container, parent);
                });
    screens.add(QStringLiteral("MaintenanceScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new MaintenanceScreen(
                        container, page.arguments.value(QStringLiteral("id")).toString(), {}, parent);
                });
    screens.add(QStringLiteral("MaintenanceActivityScreen"),
                [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    return new MaintenanceActivityScreen(container, {}, parent);
                });
    screens.add(QStringLiteral("InventoryLabelsScreen"),
                [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                    const QVariant item = page.arguments.value(QStringLiteral("item"));
                    const QVariant ids = page.arguments.value(QStringLiteral("ids"));
                    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
                    InventoryLabelsOptions options;
                    options.close = [weak] {
                        if (const auto r = weak.lock())
                            r->popOrGo(QStringLiteral("/vault"));
                    };
                    return new InventoryLabelsScreen(
                        container, item.isNull() ? std::nullopt : std::optional<QString>(item.toString()),
                        ids.isNull() ? std::nullopt : std::optional<QStringList>(ids.toStringList()),
                        std::move(options), parent);
                });
    return screens;
}

} // namespace dadav
