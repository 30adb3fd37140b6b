// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The one source of the app's look: colour roles, spacing, radii and the two typefaces. Screens ask
// for these by name; the application style sheet (app_theme.h) is built from the same values.
namespace dadav::theme {

enum class Role {
    Background, // canvas and backdrop; text and icons on the accent
    Surface,    // cards
    Field,      // filled fields, chips, navigation bars
    Line,       // borders and dividers
    Accent,     // primary: filled and text buttons, focus, selection, switches
    SecondAccent,
    Error,
    Text,
    MutedText, // hints, subtitles, unselected navigation
    ChipText,  // labels of unselected chips
    SnackBar,
};

[[nodiscard]] QColor color(Role role);
// The role's colour with alpha `alpha` (0 to 1).
[[nodiscard]] QColor color(Role role, qreal alpha);
// `colour` with its alpha set (not multiplied) to `alpha` (0 to 1).
[[nodiscard]] QColor withAlpha(QColor colour, qreal alpha);

namespace spacing {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
} // namespace spacing

namespace radius {
inline constexpr int chip = 8;
inline constexpr int field = 12;
inline constexpr int snackBar = 12;
inline constexpr int button = 14;
inline constexpr int card = 16;
inline constexpr int hero = 20;
inline constexpr int frosted = 22;
} // namespace radius

// Family names as the bundled font files declare them.
inline const QString kUiFamily = QStringLiteral("Space Grotesk");
inline const QString kMonoFamily = QStringLiteral("JetBrains Mono");

// Sizes are device-independent pixels, as the style sheet's px.
[[nodiscard]] QFont uiFont(qreal pixelSize, int weight = QFont::Normal);
// The monospaced face: chip and navigation labels, captions, numbers. Its figures all have one
// width already, so `tabularFigures` only records the caller's intent (Qt 6.4 sets no OpenType
// features).
[[nodiscard]] QFont monoFont(qreal pixelSize, int weight = QFont::Normal, bool tabularFigures = false);
// `font` with letter spacing in pixels.
[[nodiscard]] QFont spaced(QFont font, qreal letterSpacing);

// Style-sheet selectors: the "variant" property picks a look among the rules of the application
// style sheet ("outlined", "text", "chip", "fab", "card", "title", "muted", "divider", ...).
inline constexpr const char* kVariantProperty = "variant";
// Sets the variant and re-polishes, so that a change after the widget was shown takes effect.
void setVariant(QWidget& widget, const QString& variant);
// Marks a field as in error (its border turns the error colour) or clears it.
void setFieldError(QWidget& field, bool inError);
// Lets what lies behind `widget` show through: the style sheet's one "seeThrough" rule clears the
// ground its type's rules would paint (a scroll area's page, a flat button, a field on a card).
inline constexpr const char* kSeeThroughProperty = "seeThrough";
void setSeeThrough(QWidget& widget);
// Gives `widget` style-sheet rules of its own, and does nothing when they are the ones it has:
// every set re-polishes the widget and all its children.
void setOwnStyleSheet(QWidget& widget, const QString& rules);

} // namespace dadav::theme
