// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/theme/theme.h"

#include "testing/widget_test.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace dadav::theme {
namespace {

using namespace Qt::StringLiterals;

const QColor kGround(200, 40, 40);

struct SeeThroughCase {
    const char* name;
    std::function<QWidget*(QWidget* ground)> make; // builds on the ground; returns the widget looked at
};

// Each control sits on a ground of one known colour; a see-through one shows that colour in the
// states its type's own rules paint (the accent of a button, its hover and disabled fills, a field's
// fill, a scroll area's page).
struct SeeThroughTest : test::WidgetTest {};

TEST_F(SeeThroughTest, EveryStateOfASeeThroughControlShowsTheGroundBehindIt) {
    const auto clear = [](QWidget* widget) {
        setSeeThrough(*widget);
        return widget;
    };
    const auto button = [&](void (*state)(QPushButton&)) {
        return [clear, state](QWidget* g) {
            auto* made = new QPushButton(u"Open"_s, g);
            state(*made);
            return clear(made);
        };
    };
    const SeeThroughCase cases[] = {
        {"button", button([](QPushButton&) {})},
        {"disabled button", button([](QPushButton& b) { b.setEnabled(false); })},
        {"hovered button", button([](QPushButton& b) { b.setAttribute(Qt::WA_UnderMouse); })},
        {"pressed button", button([](QPushButton& b) { b.setDown(true); })},
        {"hovered tool button",
         [&](QWidget* g) {
             auto* tool = new QToolButton(g);
             tool->setAttribute(Qt::WA_UnderMouse);
             return clear(tool);
         }},
        {"field", [&](QWidget* g) { return clear(new QLineEdit(g)); }},
        {"text area", [&](QWidget* g) { return clear(new QPlainTextEdit(g)); }},
        {"combo box",
         [&](QWidget* g) {
             auto* combo = new QComboBox(g);
             combo->addItem(u"25"_s);
             return clear(combo);
         }},
        {"scroll area's page",
         [&](QWidget* g) {
             auto* scroll = new QScrollArea(g);
             scroll->setWidgetResizable(true);
             auto* page = new QWidget;
             new QVBoxLayout(page);
             scroll->setWidget(page);
             return clear(page);
         }},
    };
    for (const SeeThroughCase& each : cases) {
        SCOPED_TRACE(each.name);
        auto ground = std::make_unique<QWidget>();
        ground->setObjectName(u"ground"_s);
        ground->setStyleSheet(u"#ground { background: %1; }"_s.arg(kGround.name()));
        ground->resize(320, 120);
        auto* column = new QVBoxLayout(ground.get());
        QWidget* looked = each.make(ground.get());
        for (QWidget* child : ground->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            column->addWidget(child);
        auto* plain = new QPushButton(u"Plain"_s, ground.get());
        column->addWidget(plain);
        auto& shown = show(std::move(ground));
        ASSERT_TRUE(waitFor([&] { return looked->isVisible() && looked->height() > 8; }));

        const QImage image = shown.grab().toImage();
        const auto at = [&](QWidget& widget) {
            const QPoint point = widget.mapTo(&shown, QPoint(6, widget.height() / 2));
            return QColor(image.pixel(point * image.devicePixelRatio()));
        };
        EXPECT_EQ(at(*looked), kGround) << at(*looked).name().toStdString();
        // The same control without the rule paints its own ground.
        EXPECT_NE(at(*plain), kGround);
    }
}

// Text areas are scroll areas, whose own rule is see-through: they still wear the fields' ground and
// line, as the single-line fields do.
TEST_F(SeeThroughTest, TextAreasWearTheFieldLook) {
    const std::function<QWidget*(QWidget*)> makers[] = {
        [](QWidget* g) { return new QLineEdit(g); },
        [](QWidget* g) { return new QPlainTextEdit(g); },
        [](QWidget* g) { return new QTextEdit(g); },
    };
    for (const auto& make : makers) {
        auto ground = std::make_unique<QWidget>();
        ground->setObjectName(u"ground"_s);
        ground->setStyleSheet(u"#ground { background: %1; }"_s.arg(kGround.name()));
        ground->resize(320, 120);
        auto* column = new QVBoxLayout(ground.get());
        QWidget* field = make(ground.get());
        column->addWidget(field);
        SCOPED_TRACE(field->metaObject()->className());
        auto& shown = show(std::move(ground));
        ASSERT_TRUE(waitFor([&] { return field->isVisible() && field->height() > 8; }));
        const QImage image = shown.grab().toImage();
        const auto at = [&](QPoint point) {
            return QColor(image.pixel(field->mapTo(&shown, point) * image.devicePixelRatio()));
        };
        EXPECT_EQ(at(QPoint(field->width() / 2, field->height() / 2)), color(Role::Field));
        EXPECT_NE(at(QPoint(field->width() / 2, 0)), kGround) << "a line along its edge";
    }
}

struct VariantTest : test::WidgetTest {};

// A mark set before the widget's first polish waits for it; one set after repolishes at once.
TEST_F(VariantTest, AVariantSetBeforeOrAfterTheFirstPolishTakesEffect) {
    auto root = std::make_unique<QWidget>();
    root->setStyleSheet(u"QLabel[variant=\"alert\"] { color: rgb(255, 0, 0); }"
                        u"QLabel[variant=\"calm\"] { color: rgb(0, 0, 255); }"_s);
    auto* label = new QLabel(u"Edge"_s, root.get());
    setVariant(*label, u"alert"_s);
    EXPECT_FALSE(label->testAttribute(Qt::WA_WState_Polished));
    show(std::move(root));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    setVariant(*label, u"calm"_s);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

} // namespace
} // namespace dadav::theme
