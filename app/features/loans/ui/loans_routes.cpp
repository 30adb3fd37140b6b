// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loans_routes.h"

#include "core/router/route_builders.h"
#include "features/loans/ui/loan_detail_screen.h"
#include "features/loans/ui/loans_screen.h"
#include "features/loans/ui/new_loan_screen.h"

namespace dadav {

// Builds the loans feature's two tables: the page tree placed in the vault branch, and the
// builders that turn a page description into a widget. The screen name string links them, so it
// must be spelled the same in both. Values from the address travel as named page arguments, which
// the builders read back.
FeatureRoutes loansRoutes(const FeatureRouteInputs&) {
    using routes::page;
    // Serves as both arguments of the route parameter; the LoanDetailScreen builder reads the same
    // key.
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
    routes.screens.push_back(
        {QStringLiteral("NewLoanScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             // A missing key gives a null variant, which becomes nullopt, so the form can tell no
             // knife from a given one. A non-null value is passed on as text, even when it is
             // empty.
             const QVariant knife = page.arguments.value(QStringLiteral("knife"));
             return new NewLoanScreen(
                 container, knife.isNull() ? std::nullopt : std::optional<QString>(knife.toString()), {},
                 parent);
         }});
    routes.screens.push_back(
        {QStringLiteral("LoanDetailScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             return new LoanDetailScreen(container, page.arguments.value(QStringLiteral("id")).toString(), {},
                                         parent);
         }});
    return routes;
}

} // namespace dadav
