// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/control_policies.h"

#include "testing/widget_test.h"

#include <QAccessible>
#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <string>

namespace dadav::theme {
namespace {

using namespace Qt::StringLiterals;

// A form taller than its page, with one control a third of the way down and a field above it that
// holds the focus.
struct ScrollingForm : test::WidgetTest {
    QScrollArea* page = nullptr;
    QWidget* other = nullptr;

    void start(QWidget* control) {
        auto& area = show(std::make_unique<QScrollArea>());
        page = &area;
        area.resize(400, 300);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        other = new QSpinBox(form);
        column->addWidget(other);
        column->addSpacing(400);
        column->addWidget(control);
        column->addSpacing(1600);
        area.setWidget(form);
        area.setWidgetResizable(true);
        EXPECT_TRUE(waitFor([&] { return area.verticalScrollBar()->maximum() > 0; }));
    }

    // One notch of the wheel, towards the end of the page, over the middle of `control`.
    static void turnWheel(QWidget& control) {
        const QPointF at = QRectF(control.rect()).center();
        QWheelEvent wheel(at, control.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&control, &wheel);
    }
};

struct ValueControl {
    const char* name;
    std::function<QWidget*()> make;
    std::function<std::string(const QWidget&)> value;
};

TEST_F(ScrollingForm, TheWheelChangesAValueOnlyWithTheFocusAndScrollsThePageOtherwise) {
    const std::vector<ValueControl> controls{
        {"combo box",
         [] {
             auto* combo = new QComboBox;
             combo->addItems({u"Collection"_s, u"Workshop"_s, u"Safe queens"_s});
             return combo;
         },
         [](const QWidget& w) { return static_cast<const QComboBox&>(w).currentText().toStdString(); }},
        {"spin box",
         [] {
             auto* spin = new QSpinBox;
             spin->setValue(5);
             return spin;
         },
         [](const QWidget& w) { return static_cast<const QSpinBox&>(w).text().toStdString(); }},
        {"date field",
         [] {
             auto* date = new QDateEdit;
             date->setDate(QDate(2024, 5, 17));
             return date;
         },
         [](const QWidget& w) { return static_cast<const QDateEdit&>(w).text().toStdString(); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 10);
             slider->setValue(5);
             return slider;
         },
         [](const QWidget& w) { return std::to_string(static_cast<const QSlider&>(w).value()); }},
    };
    for (const ValueControl& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* control = c.make();
        start(control);
        other->setFocus();
        ASSERT_TRUE(waitFor([&] { return other->hasFocus(); }));
        const std::string before = c.value(*control);
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus); // the wheel never gives it the focus

        turnWheel(*control);
        EXPECT_EQ(c.value(*control), before);
        const int scrolled = page->verticalScrollBar()->value();
        EXPECT_GT(scrolled, 0);

        control->setFocus();
        ASSERT_TRUE(waitFor([&] { return control->hasFocus(); }));
        turnWheel(*control);
        EXPECT_NE(c.value(*control), before);
        EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
    }
}

TEST(LiteralAmpersands, EachSingleAmpersandIsDoubledAndAPairStays) {
    const std::vector<std::pair<QString, QString>> cases{
        {u"Gifts & invites"_s, u"Gifts && invites"_s},
        {u"P&L"_s, u"P&&L"_s},
        {u"P&&L"_s, u"P&&L"_s},
        {u"&"_s, u"&&"_s},
        {u"Sign out"_s, u"Sign out"_s},
        {QString(), QString()},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(literalAmpersands(text), shown) << text.toStdString();
}

struct ControlTexts : test::WidgetTest {
    [[nodiscard]] static QString accessibleName(QObject& object) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&object);
        return a11y ? a11y->text(QAccessible::Name) : QString();
    }
};

TEST_F(ControlTexts, MenusButtonsAndTabsShowAnAmpersandAsWritten) {
    auto& page = show(std::make_unique<QWidget>());
    auto* column = new QVBoxLayout(&page);
    auto* button = new QPushButton(u"P&L"_s, &page);
    column->addWidget(button);
    auto* tabs = new QTabBar(&page);
    tabs->addTab(u"Care & feeding"_s);
    column->addWidget(tabs);
    auto* menu = new QMenu(&page);
    QAction* gifts = menu->addAction(u"Gifts & invites"_s);
    ASSERT_TRUE(waitFor([&] { return button->isVisible() && tabs->isVisible(); }));

    EXPECT_EQ(accessibleName(*button), u"P&L"_s);
    EXPECT_TRUE(button->shortcut().isEmpty()); // no Alt+L that clicks it from anywhere
    EXPECT_EQ(tabs->tabText(0), u"Care && feeding"_s);
    QAccessibleInterface* menuA11y = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(menuA11y, nullptr);
    ASSERT_EQ(menuA11y->childCount(), 1);
    EXPECT_EQ(menuA11y->child(0)->text(QAccessible::Name), u"Gifts & invites"_s);

    // Texts that change later are caught too, and an action's text is never doubled twice.
    gifts->setText(u"Tools & knives"_s);
    EXPECT_EQ(gifts->text(), u"Tools && knives"_s);
    button->setText(u"Fixed & folders"_s);
    ASSERT_TRUE(waitFor([&] { return button->text() == u"Fixed && folders"_s; }));
    EXPECT_EQ(accessibleName(*button), u"Fixed & folders"_s);
    EXPECT_TRUE(button->shortcut().isEmpty());
}

} // namespace
} // namespace dadav::theme
