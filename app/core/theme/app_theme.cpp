// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/app_theme.h"

#include "core/theme/control_policies.h"
#include "core/theme/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLocale>
#include <QResource>
#include <QStringList>
#include <QStyleFactory>
#include <QWidget>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

// Last: it uses FreeType's and fontconfig's types without including their headers.
#include <fontconfig/fcfreetype.h>

#include <array>
#include <mutex>
#include <utility>

namespace dadav::theme {

namespace {

// Colours in style-sheet syntax, alpha included.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
QString css(Role role) {
    return css(color(role));
}
QString css(Role role, qreal alpha) {
    return css(color(role, alpha));
}

QString styleSheetText() {
    // Placeholders are replaced by name, so the rules read like the style they set.
    QString s = QStringLiteral(R"(
QToolTip { background: @snack; color: @text; border: 1px solid @line; border-radius: 6px; padding: 6px 8px; }

/* Before the fields: text areas are scroll areas too, and the later rule of equal weight wins. */
QAbstractScrollArea { background: transparent; border: none; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QComboBox {
    background: @field; color: @text; border: 1px solid @line; border-radius: @rfieldpx;
    padding: 13px 15px; selection-background-color: @accent; selection-color: @bg;
}
QPlainTextEdit, QTextEdit { padding: 8px 10px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateEdit:focus, QComboBox:focus { border: 2px solid @accent; padding: 12px 14px; }
QPlainTextEdit:focus, QTextEdit:focus { padding: 7px 9px; }
QLineEdit[error="true"], QPlainTextEdit[error="true"], QTextEdit[error="true"], QComboBox[error="true"] {
    border: 1px solid @error;
}
QLineEdit[error="true"]:focus, QComboBox[error="true"]:focus { border: 2px solid @error; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled { color: @muted; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView, QMenu {
    background: @surface; color: @text; border: 1px solid @line; selection-background-color: @accentsel;
    selection-color: @text; outline: none; padding: 4px;
}
QMenu::item { padding: 8px 16px; border-radius: 6px; }
QMenu::item:selected { background: @accentsel; }
QMenu::separator { height: 1px; background: @line; margin: 4px 8px; }

QPushButton {
    background: @accent; color: @bg; border: 2px solid transparent; border-radius: @rbuttonpx;
    padding: 14px 22px; font-family: "@ui"; font-size: 15px; font-weight: 700;
}
QPushButton:hover { background: @accenthover; }
QPushButton:pressed { background: @accentpressed; }
QPushButton:disabled { background: @line; color: @muted; }
QPushButton:focus { outline: none; border-color: @focusring; }
QPushButton[variant="outlined"] {
    background: transparent; color: @text; border: 1px solid @line; padding: 14px 20px; font-weight: 600;
}
QPushButton[variant="outlined"]:hover { background: @field; border-color: @muted; }
QPushButton[variant="outlined"]:focus { border-color: @accent; }
QPushButton[variant="outlined"]:disabled { color: @muted; background: transparent; }
QPushButton[variant="text"] {
    background: transparent; color: @accent; border: none; border-radius: 10px; padding: 8px 12px;
    font-weight: 600;
}
QPushButton[variant="text"]:hover, QPushButton[variant="text"]:focus { background: @accentsel; }
QPushButton[variant="text"]:disabled { color: @muted; background: transparent; }
QPushButton[variant="fab"] { border-radius: @rcardpx; padding: 16px; }
QPushButton[variant="destructive"] { background: @error; color: @bg; }
QPushButton[variant="destructive"]:disabled { background: @line; color: @muted; }
QPushButton[variant="chip"] {
    background: @field; color: @chip; border: 1px solid @line; border-radius: @rchippx; padding: 7px 12px;
    font-family: "@mono"; font-size: 11px; font-weight: 500;
}
QPushButton[variant="chip"]:hover { border-color: @muted; }
QPushButton[variant="chip"]:checked { background: @second; color: @bg; border-color: @second; }
QPushButton[variant="chip"]:disabled { color: @muted; }

QToolButton { background: transparent; color: @text; border: none; border-radius: 10px; padding: 6px; }
QToolButton:hover, QToolButton:focus { background: @field; }
QToolButton:checked { color: @accent; }

QCheckBox, QRadioButton { color: @text; spacing: 10px; }
QCheckBox::indicator, QRadioButton::indicator {
    width: 18px; height: 18px; border: 1px solid @line; background: @field;
}
QCheckBox::indicator { border-radius: 5px; }
QRadioButton::indicator { border-radius: 9px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: @accent; border-color: @accent; }
QCheckBox::indicator:checked { image: url(:/dadav/icons/check.svg); }
QCheckBox::indicator:focus, QRadioButton::indicator:focus { border-color: @accent; }

QTabBar { background: @field; }
QTabBar::tab {
    background: @field; color: @muted; border: none; min-height: 64px; padding: 0 18px;
    font-family: "@mono"; font-size: 10px;
}
QTabBar::tab:selected { color: @accent; background: @accentsel; }
QTabBar::tab:hover:!selected { color: @text; }
QTabWidget::pane { border: none; }
QWidget[variant="navigation"] { background: @field; border-top: 1px solid @line; }
QWidget[variant="navigation"] QToolButton {
    color: @muted; font-family: "@mono"; font-size: 10px; padding: 6px 12px;
}
QWidget[variant="navigation"] QToolButton:checked { color: @accent; background: @accentsel; }

QFrame[variant="card"] { background: @surface; border: 1px solid @line; border-radius: @rcardpx; }
QFrame[variant="divider"] { background: @line; border: none; min-height: 1px; max-height: 1px; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: @line; }

QLabel { background: transparent; }
QLabel[variant="title"] { font-family: "@ui"; font-size: 18px; font-weight: 600; color: @text; }
QLabel[variant="headline"] { font-family: "@ui"; font-size: 24px; font-weight: 700; color: @text; }
QLabel[variant="muted"] { color: @muted; }
QLabel[variant="error"] { color: @error; }
QLabel[variant="caption"] { font-family: "@mono"; font-size: 11px; color: @muted; }

QAbstractItemView {
    background: transparent; color: @text; border: none; selection-background-color: @accentsel;
    selection-color: @text; alternate-background-color: @surface; outline: none;
}
QListView::item, QTreeView::item { padding: 6px 8px; border-radius: 6px; }
QListView::item:selected, QTreeView::item:selected { background: @accentsel; color: @text; }
QListView::item:hover:!selected, QTreeView::item:hover:!selected { background: @field; }
QHeaderView::section {
    background: @field; color: @muted; border: none; border-bottom: 1px solid @line; padding: 8px;
    font-family: "@mono"; font-size: 11px;
}
QTableCornerButton::section { background: @field; border: none; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: @line; border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover { background: @muted; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { background: @field; border: none; border-radius: 3px; max-height: 6px; text-align: center; }
QProgressBar::chunk { background: @accent; border-radius: 3px; }
QSlider::groove:horizontal { background: @line; height: 4px; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
QSlider::handle:horizontal { background: @accent; width: 16px; margin: -6px 0; border-radius: 8px; }

/* Last, so that it outweighs the type rules' states (hover, pressed, disabled) of equal weight. */
QWidget[seeThrough="true"] { background: transparent; }
)");
    const std::pair<const char*, QString> values[] = {
        {"@accenthover", css(color(Role::Accent).lighter(115))},
        {"@accentpressed", css(color(Role::Accent).darker(115))},
        {"@accentsel", css(Role::Accent, 0.14)},
        {"@focusring", css(Role::Text, 0.85)},
        {"@accent", css(Role::Accent)},
        {"@second", css(Role::SecondAccent)},
        {"@bg", css(Role::Background)},
        {"@surface", css(Role::Surface)},
        {"@field", css(Role::Field)},
        {"@line", css(Role::Line)},
        {"@error", css(Role::Error)},
        {"@text", css(Role::Text)},
        {"@muted", css(Role::MutedText)},
        {"@chip", css(Role::ChipText)},
        {"@snack", css(Role::SnackBar)},
        {"@ui", kUiFamily},
        {"@mono", kMonoFamily},
        {"@rfield", QString::number(radius::field)},
        {"@rbutton", QString::number(radius::button)},
        {"@rcard", QString::number(radius::card)},
        {"@rchip", QString::number(radius::chip)},
    };
    for (const auto& [name, value] : values)
        s.replace(QLatin1String(name), value);
    return s;
}

QPalette darkPalette() {
    QPalette p;
    auto both = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(QPalette::All, role, c); };
    both(QPalette::Window, color(Role::Background));
    both(QPalette::WindowText, color(Role::Text));
    both(QPalette::Base, color(Role::Field));
    both(QPalette::AlternateBase, color(Role::Surface));
    both(QPalette::Text, color(Role::Text));
    both(QPalette::Button, color(Role::Surface));
    both(QPalette::ButtonText, color(Role::Text));
    both(QPalette::BrightText, color(Role::Error));
    both(QPalette::Highlight, color(Role::Accent));
    both(QPalette::HighlightedText, color(Role::Background));
    both(QPalette::PlaceholderText, color(Role::MutedText));
    both(QPalette::ToolTipBase, color(Role::SnackBar));
    both(QPalette::ToolTipText, color(Role::Text));
    both(QPalette::Link, color(Role::Accent));
    both(QPalette::LinkVisited, color(Role::Accent));
    both(QPalette::Light, color(Role::Line).lighter(130));
    both(QPalette::Midlight, color(Role::Line));
    both(QPalette::Mid, color(Role::Line));
    both(QPalette::Dark, color(Role::Field));
    both(QPalette::Shadow, color(Role::Background));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, color(Role::MutedText));
    return p;
}

constexpr std::array kBundledFaces = {
    ":/dadav/fonts/space-grotesk/SpaceGrotesk-Regular.ttf",
    ":/dadav/fonts/space-grotesk/SpaceGrotesk-Medium.ttf",
    ":/dadav/fonts/space-grotesk/SpaceGrotesk-SemiBold.ttf",
    ":/dadav/fonts/space-grotesk/SpaceGrotesk-Bold.ttf",
    ":/dadav/fonts/jetbrains-mono/JetBrainsMono-Regular.ttf",
    ":/dadav/fonts/jetbrains-mono/JetBrainsMono-Medium.ttf",
    ":/dadav/fonts/jetbrains-mono/JetBrainsMono-SemiBold.ttf",
    ":/dadav/fonts/jetbrains-mono/JetBrainsMono-Bold.ttf",
};
using FacePatterns = std::array<FcPattern*, kBundledFaces.size()>;

// A face's bytes where the resource holds them: it stays for the life of the program, as the
// library holding it does. Empty for a missing resource.
QByteArray faceBytes(const QResource& resource) {
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
}

// A bundled face registered from its resource's own bytes is read where it lies: registered by its
// name, the font database copies the whole file to the heap, and the first use of the face copies
// it once more.
int addBundledFont(const char* path) {
    const QByteArray bytes = faceBytes(QResource(QString::fromLatin1(path), QLocale::c()));
    return bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
}

// The faces' descriptions, read before the application exists, waiting for registerAppFonts.
struct FacesReadAhead {
    std::mutex lock;
    bool closed = false; // read once, and never after registerAppFonts has run
    FacePatterns patterns{};
};

FacesReadAhead& facesReadAhead() {
    static FacesReadAhead faces;
    return faces;
}

// What the font configuration keeps of a face, named by its resource path: the font engine opens a
// face whose name is no path of the system through Qt's own files, and so finds the resource (it
// reads a copy, at the face's first use). The C locale, as the system's may not be read yet.
FcPattern* describeFace(FT_Library library, const char* path) {
    const QByteArray bytes = faceBytes(QResource(QString::fromLatin1(path), QLocale::c()));
    FT_Face face = nullptr;
    if (bytes.isEmpty() || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.constData()),
                                              FT_Long(bytes.size()), 0, &face) != 0)
        return nullptr;
    FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(path), 0, nullptr);
    FT_Done_Face(face);
    return pattern;
}

// The configuration's set of the application's own faces. It has no call that only makes the set:
// adding a file makes it, even a file that is not there.
FcFontSet* applicationFaces() {
    if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication))
        return set;
    (void)FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(":/dadav/fonts/none"));
    return FcConfigGetFonts(nullptr, FcSetApplication);
}

bool bothFamiliesKnown() {
    const QStringList families = QFontDatabase::families();
    return families.contains(kUiFamily) && families.contains(kMonoFamily);
}

} // namespace

AppTheme AppTheme::dark() {
    return {darkPalette(), styleSheetText()};
}

void readAppFontsAhead() {
    FacesReadAhead& ahead = facesReadAhead();
    const std::lock_guard guard(ahead.lock);
    if (ahead.closed)
        return;
    ahead.closed = true;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return;
    for (std::size_t i = 0; i < kBundledFaces.size(); ++i)
        ahead.patterns[i] = describeFace(library, kBundledFaces[i]);
    FT_Done_FreeType(library);
}

bool registerAppFonts() {
    static const bool registered = [] {
        FacePatterns ahead;
        {
            FacesReadAhead& faces = facesReadAhead();
            const std::lock_guard guard(faces.lock);
            faces.closed = true;
            ahead = std::exchange(faces.patterns, {});
        }
        // Faces read ahead go straight to the configuration, where the font database finds them as
        // it fills; the others, and all of them should it have filled already, through the database.
        FcFontSet* set = nullptr;
        bool added = false;
        std::array<bool, kBundledFaces.size()> throughConfiguration{};
        for (std::size_t i = 0; i < ahead.size(); ++i) {
            if (!ahead[i])
                continue;
            if (!set)
                set = applicationFaces();
            if (set && FcFontSetAdd(set, ahead[i])) {
                throughConfiguration[i] = added = true;
            } else {
                FcPatternDestroy(ahead[i]);
            }
        }
        const bool found = added && bothFamiliesKnown();
        bool all = true;
        for (std::size_t i = 0; i < kBundledFaces.size(); ++i) {
            if (!throughConfiguration[i] || !found)
                all = addBundledFont(kBundledFaces[i]) >= 0 && all;
        }
        return all && (found || bothFamiliesKnown());
    }();
    return registered;
}

void applyAppTheme(QApplication& app) {
    registerAppFonts();
    // Fusion draws every control from the palette and style sheet alike on each platform.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const AppTheme theme = AppTheme::dark();
    QApplication::setPalette(theme.palette);
    QApplication::setFont(uiFont(14));
    // Windows made before the theme (the host's) hear of the new font only from the event loop, and
    // the screens built under them before then would start from the old one: a scroll area keeps it
    // for good, and loading its face for a size hint costs the first frame a millisecond or two.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(window, &change);
    }
    app.setStyleSheet(theme.styleSheet);
    installControlPolicies(app);
}

} // namespace dadav::theme
