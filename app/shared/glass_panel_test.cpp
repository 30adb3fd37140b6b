// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/glass_panel.h"

#include "testing/widget_test.h"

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

TEST_F(GlassPanelTest, WithoutOneTapsReachWhatIsBehind) {
    click(QStringLiteral("notes"));
    EXPECT_EQ(page->presses, 1);
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
}

} // namespace
} // namespace dadav
