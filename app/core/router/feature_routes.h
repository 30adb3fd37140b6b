// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What one feature adds to the app: its pages, each with the place it takes in the app's route
// table, the factories of the screens those pages name, and the widgets it fills into other
// features' screens. A feature's ui/ folder returns one `FeatureRoutes` from `<feature>Routes(...)`;
// app/routes joins the lists into the table, the screens and the window's `screenSlotsProvider`.
// Only the types of the factories are here: this library makes no widget.

#include "core/router/route.h"
#include "core/state/provider.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace dadav {

class ProviderContainer;

// Makes the screen of `page` for the window whose container is `container`.
using ScreenFactory =
    std::function<QWidget*(const PageDescription& page, ProviderContainer& container, QWidget* parent)>;

struct ScreenEntry {
    QString screen; // the class name the pages give
    ScreenFactory make;
};

// The entry of a screen that needs nothing but the window's container: `Screen(container, parent)`.
template <typename Screen>
[[nodiscard]] ScreenEntry containerScreen(QString screen) {
    return {std::move(screen),
            [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                return new Screen(container, parent);
            }};
}

// A route and where it joins the table: above the shell, at the top of the shell branch that
// opens at `at`, or as a child of the route whose whole path is `at` ("/vault", "/vault/:id").
struct PlacedRoute {
    enum class Place { AboveShell, InBranch, Under };
    Place place = Place::AboveShell;
    QString at;
    Route route;
};

[[nodiscard]] PlacedRoute aboveShell(Route route);
[[nodiscard]] PlacedRoute inBranch(const QString& branchHome, Route route);
[[nodiscard]] PlacedRoute under(const QString& parentPath, Route route);

// A named place on a screen ("vault.appBarAction") that other features may fill with a widget,
// so that the screen shows the bell or the banner of a feature it does not link. A factory may
// instead open a sheet or page over the window of `parent` (for slots named after an action) and
// return null.
// The slots the app's screens offer: one name for the screen that asks and the features that fill
// it, so that a misspelt slot fails to compile instead of showing nothing.
namespace slot_names {
inline const QString vaultAppBarAction = QStringLiteral("vault.appBarAction");
inline const QString vaultSideSwitch = QStringLiteral("vault.sideSwitch");
inline const QString vaultHeaderBanner = QStringLiteral("vault.headerBanner");
inline const QString vaultFloatingButton = QStringLiteral("vault.floatingButton");
inline const QString vaultItemListing = QStringLiteral("vault.itemListing");
inline const QString vaultItemPhotoConsent = QStringLiteral("vault.itemPhotoConsent");
inline const QString vaultCollectionReport = QStringLiteral("vault.collectionReport");
inline const QString wishlistAppBarAction = QStringLiteral("wishlist.appBarAction");
inline const QString messagesAppBarAction = QStringLiteral("messages.appBarAction");
inline const QString caseFloatingButton = QStringLiteral("case.floatingButton");
inline const QString showsAppBarAction = QStringLiteral("shows.appBarAction");
inline const QString communityAppBarAction = QStringLiteral("community.appBarAction");
inline const QString communityFloatingButton = QStringLiteral("community.floatingButton");
inline const QString settingsSelling = QStringLiteral("settings.selling");
inline const QString settingsSecurity = QStringLiteral("settings.security");
} // namespace slot_names

struct SlotContext {
    // Where a filled widget asks to go; the screen that owns the slot plays its haptic and routes.
    std::function<void(const QString& location)> go;
    // What the slot is about, named by the slot's owner ("item": the `Knife` of a table row).
    QVariantMap arguments;
};

using SlotFactory =
    std::function<QWidget*(const SlotContext& context, ProviderContainer& container, QWidget* parent)>;

struct SlotFill {
    QString slot;
    SlotFactory make;
};

// Every fill of the window, by slot, in the order the lists were joined.
class ScreenSlots final {
public:
    void add(std::vector<SlotFill> fills);
    // The widgets of every fill of `slot`, made under `parent`; none when no feature fills it.
    QList<QWidget*> make(const QString& slot, const SlotContext& context, ProviderContainer& container,
                         QWidget* parent) const;

private:
    QHash<QString, std::vector<SlotFactory>> m_fills;
};

// The window's fills. Unbound, every slot is empty (a screen shown on its own, without the app's
// features); app/routes' `appScreenSlotsOverride()` binds it to every feature's list.
extern const Provider<std::shared_ptr<const ScreenSlots>> screenSlotsProvider;

struct FeatureRoutes {
    std::vector<PlacedRoute> routes;
    std::vector<ScreenEntry> screens;
    std::vector<SlotFill> fills;
};

// What the app hands every list when it makes the table.
struct FeatureRouteInputs {
    QString backendProjectAddress; // the backend project's address, for the item editor
};

using FeatureRouteList = FeatureRoutes (*)(const FeatureRouteInputs& inputs);

} // namespace dadav
