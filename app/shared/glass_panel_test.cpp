// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/glass_panel.h"

#include "testing/widget_test.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace dadav {
namespace {

// Counts the presses that reach it, as the page behind a panel would.
class Page final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class GlassPanelTest : public test::WidgetTest {
protected:
    GlassPanelTest() {
        auto owner = std::make_unique<Page>();
        owner->resize(600, 400);
        page = owner.get();
        panel = new GlassPanel(page);
        panel->setObjectName(QStringLiteral("panel"));
        // A label fills most of the panel, so taps land on the child as they would.
        auto* label = new QLabel(QStringLiteral("Bench notes"));
        label->setObjectName(QStringLiteral("notes"));
        panel->setChild(label);
        panel->setGeometry(20, 20, 300, 120);
        show(std::move(owner));
    }

    Page* page = nullptr;
    GlassPanel* panel = nullptr;
};

TEST_F(GlassPanelTest, WithATapHandlerTheWholePanelIsOneTapTarget) {
    int taps = 0;
    panel->setTapHandler([&] { ++taps; });
    click(QStringLiteral("notes"));
    // Its transparent corner too.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(taps, 2);
    press(QStringLiteral("panel"), Qt::Key_Return);
    EXPECT_EQ(taps, 3);
    EXPECT_EQ(page->presses, 0);
}

// A tappable panel is a button to assistive technology, pressed as a tap; a plain one is no button.
TEST_F(GlassPanelTest, WithATapHandlerAssistiveTechnologySeesAButtonItCanPress) {
    panel->setAccessibleName(QStringLiteral("Bench notes"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->role(), QAccessible::Button);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_FALSE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    int taps = 0;
    panel->setTapHandler([&] { ++taps; });
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Bench notes"));
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(face->state().focusable);
}

TEST_F(GlassPanelTest, WithoutOneTapsReachWhatIsBehind) {
    click(QStringLiteral("notes"));
    EXPECT_EQ(page->presses, 1);
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
}

} // namespace
} // namespace dadav
