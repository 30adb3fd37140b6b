// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/chip.h"
#include "shared/knife_label_chip.h"
#include "shared/toggle_switch.h"

#include "testing/widget_test.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>

namespace dadav {
namespace {

TEST(KnifeLabelChipTest, PaintsInThePaletteColourAndFallsBackToSlate) {
    const KnifeLabelChip rose(KnifeLabel{
        .id = QStringLiteral("1"), .name = QStringLiteral("Trade"), .color = QStringLiteral("rose")});
    EXPECT_EQ(rose.colour(), QColor::fromRgba(0xFFFB7185));
    const KnifeLabelChip unknown(KnifeLabel{
        .id = QStringLiteral("2"), .name = QStringLiteral("Odd"), .color = QStringLiteral("Rose")});
    EXPECT_EQ(unknown.colour(), QColor::fromRgba(0xFF9CA0AD));
}

TEST(KnifeLabelChipTest, TakesTheWidthItNeedsAndMayShrinkBelowIt) {
    const KnifeLabelChip shortName(KnifeLabel{.id = QStringLiteral("1"), .name = QStringLiteral("EDC")});
    const KnifeLabelChip longName(
        KnifeLabel{.id = QStringLiteral("2"), .name = QStringLiteral("Grail pieces from the 1990s")});
    EXPECT_LT(shortName.sizeHint().width(), longName.sizeHint().width());
    EXPECT_LT(longName.minimumSizeHint().width(), shortName.sizeHint().width());
    EXPECT_EQ(longName.sizeHint().height(), shortName.sizeHint().height());
}

class ChipTest : public test::WidgetTest {};

TEST_F(ChipTest, ChipsAndSwitchesToggleByClickAndKey) {
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    auto* chip = new Chip(QStringLiteral("Folders"), QStringLiteral("chipFolders"), row.get());
    auto* toggle = new ToggleSwitch(QStringLiteral("Offline access"), row.get());
    toggle->setObjectName(QStringLiteral("offlineSwitch"));
    layout->addWidget(chip);
    layout->addWidget(toggle);
    show(std::move(row));

    click(QStringLiteral("chipFolders"));
    EXPECT_TRUE(chip->isSelected());
    EXPECT_FALSE(chip->icon().isNull());
    press(QStringLiteral("chipFolders"), Qt::Key_Return);
    EXPECT_FALSE(chip->isSelected());
    EXPECT_TRUE(chip->icon().isNull());

    click(QStringLiteral("offlineSwitch"));
    EXPECT_TRUE(toggle->isChecked());
    press(QStringLiteral("offlineSwitch"), Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
}

// Assistive technology toggles a chip as a click does: the chip's state and the screen's handler,
// which follows `clicked`, move together; a disabled chip takes no toggle.
TEST_F(ChipTest, TheAccessibleToggleIsAClick) {
    auto row = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(row.get());
    auto* chip = new Chip(QStringLiteral("Pivot Lubrication"), QStringLiteral("chipPivot"), row.get());
    layout->addWidget(chip);
    show(std::move(row));
    QSignalSpy clicked(chip, &QPushButton::clicked);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chip);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Pivot Lubrication"));
    EXPECT_TRUE(face->state().checkable);
    EXPECT_FALSE(face->state().checked);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(chip->isSelected());
    EXPECT_TRUE(face->state().checked);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.front().front().toBool());
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(chip->isSelected());
    EXPECT_EQ(clicked.count(), 2);

    chip->setEnabled(false);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(chip->isSelected());
    EXPECT_EQ(clicked.count(), 2);
}

} // namespace
} // namespace dadav
