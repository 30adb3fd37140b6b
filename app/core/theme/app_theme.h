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

// Reads the bundled faces for the system's font configuration, the slow part of registering them,
// before there is an application (registering needs one): registerAppFonts then hands them to the
// configuration as they are. Makes no Qt object; safe from any thread; once per process, and not at
// all once registerAppFonts has run.
void readAppFontsAhead();

// Registers the bundled fonts (once per process) and answers whether both families are available.
bool registerAppFonts();

// Fonts, palette, style sheet, default font and the control policies (control_policies.h) on the
// application.
void applyAppTheme(QApplication& app);

} // namespace dadav::theme
