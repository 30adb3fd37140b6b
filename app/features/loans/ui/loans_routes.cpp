// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loans_routes.h"

#include "core/router/route_builders.h"
#include "features/loans/ui/loans_screen.h"

namespace dadav {

FeatureRoutes loansRoutes(const FeatureRouteInputs&) {
    using routes::page;
    const QString id = QStringLiteral("id");
    FeatureRoutes routes;
    routes.routes.push_back(inBranch(
        QStringLiteral("/vault"),
        page(QStringLiteral("/loans"), QStringLiteral("LoansScreen"), {},
             {page(QStringLiteral("new"), QStringLiteral("NewLoanScreen"),
                   [](const RouteMatch& m) {
                       return QVariantMap{
                           {QStringLiteral("knife"), routes::queryText(m, QStringLiteral("knife"))}};
                   }),
              page(QStringLiteral(":id"), QStringLiteral("LoanDetailScreen"), routes::param(id, id))})));
    routes.screens.push_back(
        {QStringLiteral("LoansScreen"),
         [](const PageDescription&, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new LoansScreen(container, parent);
         }});
    return routes;
}

} // namespace dadav
