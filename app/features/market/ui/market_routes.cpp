// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/market_routes.h"

#include "core/router/route_builders.h"
#include "features/market/ui/brand_detail_screen.h"
#include "features/market/ui/brands_screen.h"
#include "features/market/ui/drops_screen.h"
#include "features/market/ui/finder_screen.h"
#include "features/market/ui/market_compare_screen.h"
#include "features/market/ui/market_hub_screen.h"
#include "features/market/ui/model_value_screen.h"
#include "features/market/ui/watch_screen.h"

namespace dadav {

namespace {

// Declares the market's page tree and a factory for each of its screens. A route turns a match
// into a map of arguments under these three keys, and the factories of the brand, model and
// comparison screens read the same keys back. An object handed over with the push is preferred to
// the path text, so a page also opens from its path alone.
const QString kBrand = QStringLiteral("brand");
const QString kModel = QStringLiteral("model");
const QString kPair = QStringLiteral("pair");

// The brand a page was opened with: the hand-off's text, else the decoded path segment.
QVariant brandOf(const RouteMatch& match) {
    // The path text is a fallback for when no string came with the push, as when the address was
    // opened directly.
    const QVariant given = routes::extraOf(match, QMetaType::fromType<QString>());
    return given.isValid() ? given : QVariant(match.param(kBrand));
}

// A screen made of the window's container alone, with its default navigation.
template <typename Screen>
ScreenEntry marketScreen(QString name) {
    return {std::move(name),
            [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
                // The empty braces are a navigation without callbacks, so marketPush and
                // marketReplace go on to the router.
                return new Screen(container, {}, parent);
            }};
}

} // namespace

FeatureRoutes marketRoutes(const FeatureRouteInputs&) {
    using routes::page;
    // The lambdas below capture this by value because they run after marketRoutes has returned.
    const QMetaType key = QMetaType::fromType<ModelKey>();
    FeatureRoutes list;
    // Child paths are relative to their parent, so ":model" ends up as
    // "/market/brands/:brand/:model".
    list.routes.push_back(inBranch(
        QStringLiteral("/community"),
        page(
            QStringLiteral("/market"), QStringLiteral("MarketHubScreen"), {},
            {
                page(QStringLiteral("brands"), QStringLiteral("BrandsScreen"), {},
                     {page(QStringLiteral(":brand"), QStringLiteral("BrandDetailScreen"),
                           [](const RouteMatch& m) {
                               return QVariantMap{{kBrand, brandOf(m)}};
                           },
                           {page(QStringLiteral(":model"), QStringLiteral("ModelValueScreen"),
                                 [key](const RouteMatch& m) {
                                     // Only an exact ModelKey is accepted here; anything else, or
                                     // nothing, leaves the two path segments to name the model.
                                     if (m.extra.metaType() == key) {
                                         const auto given = m.extra.value<ModelKey>();
                                         return QVariantMap{{kBrand, given.brand}, {kModel, given.model}};
                                     }
                                     return QVariantMap{{kBrand, m.param(kBrand)}, {kModel, m.param(kModel)}};
                                 })})}),
                page(QStringLiteral("finder"), QStringLiteral("FinderScreen")),
                page(QStringLiteral("drops"), QStringLiteral("DropsScreen")),
                page(QStringLiteral("watch"), QStringLiteral("WatchScreen")),
                page(QStringLiteral("compare"), QStringLiteral("MarketCompareScreen"),
                     [key](const RouteMatch& m) {
                         // The path has no segment for the pair, so a comparison opened by its
                         // address alone has no model to start with.
                         return QVariantMap{{kPair, routes::strictExtraOf(m, key)}};
                     }),
            })));
    // Each name repeats, letter for letter, the one given to page() above; change both together.
    list.screens.push_back(marketScreen<MarketHubScreen>(QStringLiteral("MarketHubScreen")));
    list.screens.push_back(marketScreen<BrandsScreen>(QStringLiteral("BrandsScreen")));
    list.screens.push_back(marketScreen<FinderScreen>(QStringLiteral("FinderScreen")));
    list.screens.push_back(marketScreen<DropsScreen>(QStringLiteral("DropsScreen")));
    list.screens.push_back(marketScreen<WatchScreen>(QStringLiteral("WatchScreen")));
    list.screens.push_back(
        {QStringLiteral("BrandDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new BrandDetailScreen(container, page.arguments.value(kBrand).toString(), {}, parent);
         }});
    list.screens.push_back(
        {QStringLiteral("ModelValueScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // Both arguments are present whichever way the route filled them, so the key is
             // rebuilt without asking where it came from.
             return new ModelValueScreen(
                 container,
                 ModelKey{page.arguments.value(kBrand).toString(), page.arguments.value(kModel).toString()},
                 {}, parent);
         }});
    list.screens.push_back(
        {QStringLiteral("MarketCompareScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariant pair = page.arguments.value(kPair);
             // Stays empty unless the argument is a ModelKey. A missing argument reads as an
             // invalid QVariant, whose type differs, and the screen then opens with no model
             // chosen.
             std::optional<ModelKey> preselect;
             if (pair.metaType() == QMetaType::fromType<ModelKey>())
                 preselect = pair.value<ModelKey>();
             return new MarketCompareScreen(container, preselect, parent);
         }});
    return list;
}

} // namespace dadav
