// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/reports_routes.h"

#include "core/router/route_builders.h"
#include "data/compare_ids.h"
#include "data/knife.h"
#include "features/reports/ui/collection_report_screen.h"
#include "features/reports/ui/compare_items_screen.h"
#include "features/reports/ui/insurance_schedule_screen.h"
#include "features/reports/ui/matrix_screen.h"

namespace dadav {

// Builds the report feature's routes, screen builders and slot fill. Each route under /vault names
// a screen, and the screen entry of the same name builds its widget, so the two strings have to be
// changed together. The compare route also turns its query into page arguments, which its screen
// builder reads back. The inputs are not used.
FeatureRoutes reportsRoutes(const FeatureRouteInputs&) {
    using routes::page;
    const QString vault = QStringLiteral("/vault");
    FeatureRoutes routes;
    routes.routes.push_back(under(vault, page(QStringLiteral("matrix"), QStringLiteral("MatrixScreen"))));
    routes.routes.push_back(
        under(vault, page(QStringLiteral("insurance-schedule"), QStringLiteral("InsuranceScheduleScreen"))));
    routes.routes.push_back(under(
        vault, page(QStringLiteral("compare"), QStringLiteral("CompareItemsScreen"), [](const RouteMatch& m) {
            // The "ids" argument set here is the one the CompareItemsScreen builder reads; were
            // the names to differ, that builder would get an empty list and no error.
            return QVariantMap{{QStringLiteral("ids"), compareIds(m.query(QStringLiteral("ids")))}};
        })));
    routes.screens.push_back(
        {QStringLiteral("InsuranceScheduleScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new InsuranceScheduleScreen(container, {}, parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("CompareItemsScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new CompareItemsScreen(
                 container, page.arguments.value(QStringLiteral("ids")).toStringList(), parent);
         }});
    routes.screens.push_back(containerScreen<MatrixScreen>(QStringLiteral("MatrixScreen")));
    // The collection report is a page over the window, of the items the vault screen hands it.
    routes.fills.push_back(
        {slot_names::vaultCollectionReport,
         [](const SlotContext& context, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // The arguments are untyped, so a missing or differently typed "items" becomes an
             // empty vector, and a missing "selectedOnly" becomes false.
             const QVariantMap& a = context.arguments;
             openCollectionReport(parent, container,
                                  a.value(QStringLiteral("items")).value<std::vector<Knife>>(),
                                  a.value(QStringLiteral("selectedOnly")).toBool());
             // The call above opens the report itself, so there is no widget to hand back for the
             // slot.
             return nullptr;
         }});
    return routes;
}

} // namespace dadav
