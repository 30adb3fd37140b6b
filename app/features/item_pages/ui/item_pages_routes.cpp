// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/item_pages_routes.h"

#include "core/json/json.h"
#include "core/router/route_builders.h"
#include "core/state/provider_container.h"
#include "features/item_pages/ui/bill_of_sale_screen.h"
#include "features/item_pages/ui/collection_photo_consent.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/item_pages/ui/knife_editor_screen.h"
#include "features/item_pages/ui/knife_photos_screen.h"
#include "features/item_pages/ui/shared_knife_screen.h"

#include <QJsonDocument>

namespace dadav {

namespace {

using routes::idListExtra;
using routes::page;
using routes::param;
using routes::queryFlag;

// Joins the item pages' addresses to the widgets that show them. A route entry turns a match into
// a QVariantMap of arguments under string keys; a screen entry with the same screen name reads
// that map back and constructs the widget. The two lists share nothing but those strings, so a
// renamed key or screen must change in both. A third list fills a slot that opens a dialog instead
// of placing a widget, and itemPagesRoutes returns the three together.
const QString kId = QStringLiteral("id");

// The builder lambdas run long after this function has returned, so those that need `backend` or
// `map` capture them by value.
std::vector<PlacedRoute> itemPages(const QString& backend) {
    const QMetaType map = QMetaType::fromType<QVariantMap>();
    std::vector<PlacedRoute> pages;
    const QString vault = QStringLiteral("/vault");
    // "new" is listed ahead of ":id" because a parameter segment could also take the word "new" as
    // an item's id.
    pages.push_back(under(
        vault, page(QStringLiteral("new"), QStringLiteral("KnifeEditorScreen"), [=](const RouteMatch& m) {
            // No id is put in the map. The editor's factory then leaves its id unset, which is
            // what tells a new item from an edit.
            return QVariantMap{
                {QStringLiteral("prefill"), routes::strictExtraOf(m, map)},
                {QStringLiteral("import"), queryFlag(m, QStringLiteral("import"), QStringLiteral("url"))},
                {QStringLiteral("catalog"), queryFlag(m, QStringLiteral("catalog"), QStringLiteral("1"))},
                {QStringLiteral("availability"), false},
                {QStringLiteral("projectAddress"), backend}};
        })));
    pages.push_back(under(
        vault,
        page(QStringLiteral(":id"), QStringLiteral("KnifeDetailScreen"),
             [](const RouteMatch& m) {
                 // `ids` may hold a null value; the detail factory turns that into nullopt.
                 return QVariantMap{{kId, m.param(kId)}, {QStringLiteral("ids"), idListExtra(m)}};
             },
             {
                 page(QStringLiteral("edit"), QStringLiteral("KnifeEditorScreen"),
                      [=](const RouteMatch& m) {
                          // The same editor screen as "new", with the id added and no prefill, so
                          // the factory leaves the draft unset.
                          return QVariantMap{
                              {kId, m.param(kId)},
                              {QStringLiteral("availability"),
                               queryFlag(m, QStringLiteral("section"), QStringLiteral("availability"))},
                              {QStringLiteral("import"), false},
                              {QStringLiteral("catalog"), false},
                              {QStringLiteral("projectAddress"), backend}};
                      }),
                 page(QStringLiteral("photos"), QStringLiteral("KnifePhotosScreen"), param(kId, kId)),
                 page(QStringLiteral("bill-of-sale"), QStringLiteral("BillOfSaleScreen"), param(kId, kId)),
             })));
    // A full path rather than a segment under "/vault", and its argument is `token`, not `id`.
    pages.push_back(aboveShell(page(QStringLiteral("/k/:token"), QStringLiteral("SharedKnifeScreen"),
                                    param(QStringLiteral("token"), QStringLiteral("token")))));
    return pages;
}

// Factories return a raw pointer to a widget built with `parent`, so Qt's parent-child ownership
// deletes it.
std::vector<ScreenEntry> itemPageScreens() {
    std::vector<ScreenEntry> screens;
    screens.push_back(
        {QStringLiteral("KnifeEditorScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariantMap& a = page.arguments;
             KnifeEditorInputs inputs;
             // A missing key yields an invalid QVariant, which counts as null, so the id is set
             // just for the edit route.
             if (const QVariant id = a.value(QStringLiteral("id")); !id.isNull())
                 inputs.id = id.toString();
             // The type test also rejects a missing or null prefill. A real map goes through
             // compact JSON text because parseJson starts from text, not from a QVariant.
             if (const QVariant prefill = a.value(QStringLiteral("prefill"));
                 prefill.typeId() == QMetaType::QVariantMap)
                 inputs.draft = parseJson(QJsonDocument::fromVariant(prefill).toJson(QJsonDocument::Compact));
             // An absent flag reads as false, since toBool on an invalid QVariant gives false.
             inputs.openImport = a.value(QStringLiteral("import")).toBool();
             inputs.openCatalog = a.value(QStringLiteral("catalog")).toBool();
             inputs.focusAvailability = a.value(QStringLiteral("availability")).toBool();
             return new KnifeEditorScreen(container, std::move(inputs), {}, parent);
         }});
    screens.push_back(
        {QStringLiteral("KnifeDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariant ids = page.arguments.value(QStringLiteral("ids"));
             // Null and empty differ here: no list becomes nullopt, while an empty list is passed
             // on as a present but empty QStringList.
             return new KnifeDetailScreen(
                 container, page.arguments.value(kId).toString(),
                 ids.isNull() ? std::nullopt : std::optional<QStringList>(ids.toStringList()), {}, parent);
         }});
    screens.push_back(
        {QStringLiteral("BillOfSaleScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new BillOfSaleScreen(container, page.arguments.value(kId).toString(), {}, parent);
         }});
    screens.push_back(
        {QStringLiteral("KnifePhotosScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new KnifePhotosScreen(container, page.arguments.value(kId).toString(), {}, parent);
         }});
    screens.push_back(
        {QStringLiteral("SharedKnifeScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new SharedKnifeScreen(container, page.arguments.value(QStringLiteral("token")).toString(),
                                          {}, parent);
         }});
    return screens;
}

// The cover's catalogue permission opens from the collection table's permission cells.
std::vector<SlotFill> itemPageFills() {
    // The dialog is started as a side effect and its result is dropped. If the slot's `item` is
    // missing or of another type, value<Knife>() yields a default-constructed Knife.
    return {{slot_names::vaultItemPhotoConsent,
             [](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
                 (void)showCollectionPhotoConsent(
                     parent, container, context.arguments.value(QStringLiteral("item")).value<Knife>());
                 // The slot gets no widget to place.
                 return nullptr;
             }}};
}

} // namespace

FeatureRoutes itemPagesRoutes(const FeatureRouteInputs& inputs) {
    return {itemPages(inputs.backendProjectAddress), itemPageScreens(), itemPageFills()};
}

} // namespace dadav
