// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/ui/case_ui_parts.h"

#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/snack_bar.h"

#include <QLabel>

namespace dadav {

namespace {

// Gives the board's screens their navigation, snack bar and small themed labels. Each navigation
// helper looks up the window's router in the container when it is called and does nothing if there
// is none, so callers need no check of their own. The label helpers return a QLabel owned by the
// parent passed in.
std::shared_ptr<Router> routerOf(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

} // namespace

void caseGo(ProviderContainer& container, const QString& location) {
    if (const auto router = routerOf(container))
        router->go(location);
}

void caseReplace(ProviderContainer& container, const QString& location) {
    if (const auto router = routerOf(container))
        router->replace(location);
}

void caseBack(ProviderContainer& container) {
    if (const auto router = routerOf(container))
        router->popOrGo(QStringLiteral("/case"));
}

void caseSnack(QWidget* anyWidget, const QString& text, bool error) {
    showSnackBar(anyWidget, {.text = text, .error = error});
}

QLabel* caseFieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    theme::setVariant(*label, QStringLiteral("muted"));
    label->setFont(theme::uiFont(12));
    return label;
}

QLabel* caseCaption(const QString& text, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::monoFont(11, QFont::Bold));
    // The colour is set twice: in the palette for code that reads it there, and in a style sheet,
    // whose rule wins over the palette when both apply. QColor::name() leaves out alpha, so
    // kCaseAmber becomes "color: #ffab00;" and a translucent colour would come out solid.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

} // namespace dadav
