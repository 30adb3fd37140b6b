// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_routes.h"

#include "core/router/route_builders.h"
#include "features/wishlist/ui/collection_wishlist_toggle.h"
#include "features/wishlist/ui/shared_wishlist_screens.h"
#include "features/wishlist/ui/wishlist_item_detail_screen.h"
#include "features/wishlist/ui/wishlist_item_editor_screen.h"
#include "features/wishlist/ui/wishlist_screen.h"

#include <QJsonDocument>

namespace dadav {

namespace {

// Connects addresses to wishlist screens through a map of page arguments: a route's builder fills
// the map from the address and the extra value, and the factory registered under the page's name
// unpacks it into the screen's inputs. Page names and keys therefore have to match on both sides,
// as an unknown key merely reads as an invalid value. The routes, factories and side switch are
// gathered in one FeatureRoutes. An argument that is absent, null or empty becomes nullopt here,
// so optional inputs are set only when there is text.
std::optional<QString> textArgument(const PageDescription& page, const char* name) {
    const QVariant value = page.arguments.value(QString::fromLatin1(name));
    if (!value.isValid() || value.isNull() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// A missing and an empty list give the same argument: /wishlist/item/7 and /wishlist/item/7?list=
// both yield an empty string.
QVariant listQuery(const RouteMatch& match) {
    return match.query(QStringLiteral("list")).value_or(QString());
}

// "/wishlist/item/:id", with its editor below it: the list the member came from ("list", empty
// when none) and the pager's ids from the extra value.
PlacedRoute itemPage() {
    // Both builders copy this key, since they run on later matches, after the function has
    // returned.
    const QString id = QStringLiteral("id");
    return under(
        QStringLiteral("/wishlist"),
        routes::page(QStringLiteral("item/:id"), QStringLiteral("WishlistItemDetailScreen"),
                     [id](const RouteMatch& m) {
                         return QVariantMap{{id, m.param(id)},
                                            {QStringLiteral("list"), listQuery(m)},
                                            {QStringLiteral("ids"), routes::idListExtra(m)}};
                     },
                     {routes::page(QStringLiteral("edit"), QStringLiteral("WishlistItemEditorScreen"),
                                   [id](const RouteMatch& m) {
                                       // The editor's factory reads these two flags for new items
                                       // as well; an edit sets both to false so that neither
                                       // dialog opens by itself. No prefill is passed, which
                                       // leaves the draft unset.
                                       return QVariantMap{{id, m.param(id)},
                                                          {QStringLiteral("list"), listQuery(m)},
                                                          {QStringLiteral("import"), false},
                                                          {QStringLiteral("catalog"), false}};
                                   })}));
}

} // namespace

FeatureRoutes wishlistRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(itemPage());
    routes.screens.push_back(
        {QStringLiteral("WishlistItemDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             WishlistItemDetailInputs inputs{.id = page.arguments.value(QStringLiteral("id")).toString(),
                                             .listId =
                                                 page.arguments.value(QStringLiteral("list")).toString()};
             const QVariant ids = page.arguments.value(QStringLiteral("ids"));
             // The ids travel beside the address, so they can be missing, and the inputs then keep
             // their default.
             if (ids.typeId() == QMetaType::QStringList)
                 inputs.ids = ids.toStringList();
             return new WishlistItemDetailScreen(container, std::move(inputs), parent);
         }});
    routes.screens.push_back(containerScreen<WishlistScreen>(QStringLiteral("WishlistScreen")));
    routes.screens.push_back(containerScreen<SharedWishlistsScreen>(QStringLiteral("SharedWishlistsScreen")));
    // "/wishlist/shared/:id" names the list, "/w/:token" the public link.
    routes.screens.push_back(
        {QStringLiteral("SharedWishlistScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // Whichever key the matched route lacks arrives as nullopt, so the screen can tell a
             // list id from a token.
             return new SharedWishlistScreen(
                 container, {.listId = textArgument(page, "listId"), .token = textArgument(page, "token")},
                 parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("WishlistItemEditorScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // One factory serves new items and edits: without an id, itemId stays nullopt, which
             // means a new item.
             WishlistItemEditorInputs inputs{
                 .listId = page.arguments.value(QStringLiteral("list")).toString(),
                 .itemId = textArgument(page, "id"),
                 .openImport = page.arguments.value(QStringLiteral("import")).toBool(),
                 .openCatalog = page.arguments.value(QStringLiteral("catalog")).toBool()};
             const QVariant prefill = page.arguments.value(QStringLiteral("prefill"));
             // Anything but a map is ignored. A map goes through compact JSON text because the
             // draft is a Json value.
             if (prefill.typeId() == QMetaType::QVariantMap)
                 inputs.draft = parseJson(QJsonDocument::fromVariant(prefill).toJson(QJsonDocument::Compact));
             return new WishlistItemEditorScreen(container, std::move(inputs), parent);
         }});
    routes.fills.push_back(
        {slot_names::vaultSideSwitch,
         [](const SlotContext& context, ProviderContainer&, QWidget* parent) -> QWidget* {
             auto* toggle = new CollectionWishlistToggle(QStringLiteral("collection"), parent);
             // The toggle is also the connection's context, so the copied callback goes when the
             // widget does.
             QObject::connect(toggle, &CollectionWishlistToggle::locationRequested, toggle, context.go);
             return toggle;
         }});
    return routes;
}

} // namespace dadav
