// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_routes.h"

#include "features/wishlist/ui/collection_wishlist_toggle.h"
#include "features/wishlist/ui/shared_wishlist_screens.h"
#include "features/wishlist/ui/wishlist_item_editor_screen.h"
#include "features/wishlist/ui/wishlist_screen.h"

#include <QJsonDocument>

namespace dadav {

namespace {

std::optional<QString> textArgument(const PageDescription& page, const char* name) {
    const QVariant value = page.arguments.value(QString::fromLatin1(name));
    if (!value.isValid() || value.isNull() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

FeatureRoutes wishlistRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.screens.push_back(containerScreen<WishlistScreen>(QStringLiteral("WishlistScreen")));
    routes.screens.push_back(containerScreen<SharedWishlistsScreen>(QStringLiteral("SharedWishlistsScreen")));
    // "/wishlist/shared/:id" names the list, "/w/:token" the public link.
    routes.screens.push_back(
        {QStringLiteral("SharedWishlistScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new SharedWishlistScreen(
                 container, {.listId = textArgument(page, "listId"), .token = textArgument(page, "token")},
                 parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("WishlistItemEditorScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             WishlistItemEditorInputs inputs{.listId =
                                                 page.arguments.value(QStringLiteral("list")).toString(),
                                             .itemId = textArgument(page, "id")};
             const QVariant prefill = page.arguments.value(QStringLiteral("prefill"));
             if (prefill.typeId() == QMetaType::QVariantMap)
                 inputs.draft = parseJson(QJsonDocument::fromVariant(prefill).toJson(QJsonDocument::Compact));
             return new WishlistItemEditorScreen(container, std::move(inputs), parent);
         }});
    routes.fills.push_back(
        {slot_names::vaultSideSwitch,
         [](const SlotContext& context, ProviderContainer&, QWidget* parent) -> QWidget* {
             auto* toggle = new CollectionWishlistToggle(QStringLiteral("collection"), parent);
             QObject::connect(toggle, &CollectionWishlistToggle::locationRequested, toggle, context.go);
             return toggle;
         }});
    return routes;
}

} // namespace dadav
