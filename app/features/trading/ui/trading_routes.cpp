// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/trading_routes.h"

#include "core/router/route_builders.h"
#include "features/trading/ui/appeal_screen.h"
#include "features/trading/ui/case_detail_screen.h"
#include "features/trading/ui/case_screen.h"
#include "features/trading/ui/case_terms_gate.h"
#include "features/trading/ui/case_want_editor_screen.h"

namespace dadav {

namespace {

// Declares the pages under "/case" and the factories that turn a matched page into a widget. The
// two halves meet through the screen name, which must be spelled the same in both, and through the
// arguments, which the route writes and the factory reads under these keys. The route alone
// decides whether a page stands behind the terms gate, so one wrapper serves gated and ungated
// pages.
const QString kId = QStringLiteral("id");
const QString kTermsGate = QStringLiteral("termsGate");

// A board page, inside the board terms gate when its route says so.
template <typename Make>
ScreenEntry casePage(QString name, Make make) {
    // The factory is called long after this function has returned, so it holds its own copy of
    // make.
    return {std::move(name),
            [make](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
                // A route without the key yields an invalid QVariant, which reads as false, so its
                // page is built directly.
                if (!page.arguments.value(kTermsGate).toBool())
                    return make(page, container, parent);
                // The gate gets a builder, not a finished page, and may call it later. For that
                // reason make and page are copied, while the container is held by reference and
                // must outlive the gate.
                return new CaseTermsGate(
                    container,
                    [make, page, &container](QWidget* host) { return make(page, container, host); }, parent);
            }};
}

} // namespace

FeatureRoutes tradingRoutes(const FeatureRouteInputs&) {
    using routes::fixed;
    using routes::page;
    const QVariantMap gated{{kTermsGate, true}};
    FeatureRoutes list;
    // The fixed names stand before ":id" on purpose. If ":id" came first, a router taking the
    // first match would read "/case/new" as an entry called "new".
    list.routes.push_back(inBranch(
        QStringLiteral("/community"),
        page(QStringLiteral("/case"), QStringLiteral("CaseScreen"), fixed(gated),
             {page(QStringLiteral("appeal"), QStringLiteral("AppealScreen")),
              page(QStringLiteral("new"), QStringLiteral("CaseWantEditorScreen"), fixed(gated)),
              page(QStringLiteral(":id"), QStringLiteral("CaseDetailScreen"), [](const RouteMatch& m) {
                  // The id differs with each match, so fixed(gated) cannot serve here and the gate
                  // flag has to be repeated. "/case/w1" gives termsGate true and id "w1".
                  return QVariantMap{{kTermsGate, true}, {kId, m.param(kId)}};
              })})));
    list.screens.push_back(
        casePage(QStringLiteral("CaseScreen"),
                 [](const PageDescription&, ProviderContainer& container, QWidget* parent) {
                     return static_cast<QWidget*>(new CaseScreen(container, parent));
                 }));
    list.screens.push_back(
        casePage(QStringLiteral("CaseWantEditorScreen"),
                 [](const PageDescription&, ProviderContainer& container, QWidget* parent) {
                     return static_cast<QWidget*>(new CaseWantEditorScreen(container, parent));
                 }));
    list.screens.push_back(
        casePage(QStringLiteral("CaseDetailScreen"),
                 [](const PageDescription& page, ProviderContainer& container, QWidget* parent) {
                     return static_cast<QWidget*>(
                         new CaseDetailScreen(container, page.arguments.value(kId).toString(), parent));
                 }));
    // Wrapped like the others, but its route sets no termsGate, so the screen appears without the
    // gate.
    list.screens.push_back(
        casePage(QStringLiteral("AppealScreen"),
                 [](const PageDescription&, ProviderContainer& container, QWidget* parent) {
                     return static_cast<QWidget*>(new AppealScreen(container, parent));
                 }));
    return list;
}

} // namespace dadav
