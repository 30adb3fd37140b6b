// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/accessible_buttons.h"

#include "shared/chip.h"
#include "shared/glass_panel.h"

#include <QAccessibleWidget>

namespace dadav {

namespace {

// A chip as Qt reads a checkable button, except that toggling clicks it: the chip's state and
// what it filters follow the same click.
class ChipAccessible final : public QAccessibleWidget {
public:
    // The role is fixed here through the base constructor, which is why this class has no role()
    // of its own.
    explicit ChipAccessible(Chip* chip)
        : QAccessibleWidget(chip, QAccessible::CheckBox) {}

    // A name the base class finds wins; the chip's visible text only fills in for an empty one.
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = chip()->text();
        return text;
    }
    // `checked` is read from the chip at each query, so there is no second copy of the selection
    // to keep in step.
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = chip()->isSelected();
        return s;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{toggleAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Press is accepted as well as Toggle, and both end in the same click. On a disabled chip
        // the action is dropped here and does not reach the base class.
        if (action == toggleAction() || action == pressAction()) {
            if (chip()->isEnabled())
                chip()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a Chip.
    [[nodiscard]] Chip* chip() const { return static_cast<Chip*>(widget()); }
};

// A panel with a tap handler is one button; without one it stays a plain grouping of its content.
class GlassPanelAccessible final : public QAccessibleWidget {
public:
    explicit GlassPanelAccessible(GlassPanel* panel)
        : QAccessibleWidget(panel) {}

    // Asked afresh on each call, so a panel that gains or loses its tap handler changes role
    // without a new interface object.
    [[nodiscard]] QAccessible::Role role() const override {
        return panel()->isTappable() ? QAccessible::Button : QAccessibleWidget::role();
    }
    [[nodiscard]] QStringList actionNames() const override {
        if (!panel()->isTappable())
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Without a tap handler, a press goes on to the base class like any other action; with
        // one, a disabled panel swallows it.
        if (action == pressAction() && panel()->isTappable()) {
            if (panel()->isEnabled())
                panel()->tap();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] GlassPanel* panel() const { return static_cast<GlassPanel*>(widget()); }
};

// Qt calls this with the object's class name and then with those of its base classes, so a
// subclass of either widget is matched too. Null leaves the object to the other factories; Qt owns
// the interface that is returned.
QAccessibleInterface* accessibleButton(const QString& className, QObject* object) {
    if (className == QLatin1String(Chip::staticMetaObject.className())) {
        if (auto* chip = qobject_cast<Chip*>(object))
            return new ChipAccessible(chip);
    } else if (className == QLatin1String(GlassPanel::staticMetaObject.className())) {
        if (auto* panel = qobject_cast<GlassPanel*>(object))
            return new GlassPanelAccessible(panel);
    }
    return nullptr;
}

// These are symbols by Unicode category (the degree sign is Symbol_Other, the other two
// Symbol_Math), so isGlyph() would drop them without this exception.
bool readsAsWord(char32_t c) {
    return c == U'\u00b0' || c == U'\u00d7' || c == U'\u00b1';
}

// ASCII is let through first because "+", "<" and "=" are Symbol_Math too: "Ctrl+O" would
// otherwise lose its plus. The variation selectors and the joiner need their own test, as their
// categories (a mark and a format character) are not in the switch.
bool isGlyph(char32_t c) {
    if (c < 0x80 || readsAsWord(c))
        return false;
    // The variation selectors and the joiner inside emoji sequences.
    if ((c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D)
        return true;
    switch (QChar::category(c)) {
    case QChar::Symbol_Other:
    // Includes the skin tone modifiers that follow an emoji.
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Math:
    case QChar::Other_PrivateUse:
    // An emoji newer than Qt's Unicode tables shows up as unassigned.
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

} // namespace

// Works on whole code points, since an emoji beyond U+FFFF is two QChars and neither half has the
// emoji's category. Dropping a glyph between words leaves two blanks, which simplified() makes
// one. A text of glyphs alone gives an empty string.
QString accessibleWords(const QString& text) {
    QString words;
    words.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        if (!isGlyph(c))
            words.append(QString::fromUcs4(&c, 1));
    return words.simplified();
}

void installAccessibleButtons() {
    // The initialiser of a function-local static runs on the first call only, so calling this from
    // each widget's constructor is cheap.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleButton);
        return true;
    }();
    (void)installed;
}

} // namespace dadav
