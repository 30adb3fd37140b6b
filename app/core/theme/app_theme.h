// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace dadav::theme {

// The component theme as Qt takes it: one palette and one application style sheet, both built from
// the tokens of theme.h. Widgets pick a look through the "variant" property (theme::setVariant) and
// object names, never through colours of their own.
struct AppTheme {
    QPalette palette;
    QString styleSheet;

    [[nodiscard]] static AppTheme dark();
};

// Registers the bundled fonts (once per process) and answers whether both families are available.
bool registerAppFonts();

// Fonts, palette, style sheet, default font and the control policies (control_policies.h) on the
// application.
void applyAppTheme(QApplication& app);

} // namespace dadav::theme
