// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/accessible_tree.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav::test {
namespace {

using namespace Qt::StringLiterals;

// Checks the name rule on single strings, then the tree walk and the assertion on a shown window.
// The second test builds a page that mixes well-named, badly named, hidden and non-control parts,
// reads the controls in tree order and looks for the faulty ones in the failure message.
TEST(AccessibleTreeTest, PlainNamesAreWordsWithoutGlyphs) {
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {u"Cards"_s, true},
        {u"Open file Ctrl+O"_s, true},
        {u"Paste a product link \u00b7 2 credits"_s, true},
        {u"Mark done: Oil pivot"_s, true},
        {u"R\u00e9sum\u00e9 \u2014 caf\u00e9"_s, true},
        {u"Angle (\u00b0/side), High accuracy \u00d72"_s, true},
        {QString(), false},
        {u"   "_s, false},
        {u"\u25A6  Cards"_s, false},
        {u"\u22EF  Manage"_s, false},
        {u"\U0001F527  Maintenance log"_s, false},
        {u"\u21C4 Compare"_s, false},
        {u"See all \u2192"_s, false},
        {u"\uE5CD"_s, false},
        {u"Cards "_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainAccessibleName(c.name), c.plain) << c.name.toStdString();
}

TEST(AccessibleTreeTest, ReportsEachShownControlWithoutAPlainNameAndNothingElse) {
    QWidget page;
    page.setObjectName(u"page"_s);
    auto* column = new QVBoxLayout(&page);
    column->addWidget(new QLabel(u"Only words"_s, &page));
    auto* named = new QPushButton(u"Save changes"_s, &page);
    auto* glyph = new QPushButton(u"\u25A6  Cards"_s, &page);
    glyph->setObjectName(u"viewCards"_s);
    // Has no name either, so it would add a fourth fault if hidden widgets were walked.
    auto* hidden = new QPushButton(&page);
    auto* field = new QLineEdit(&page);
    field->setObjectName(u"nameless"_s);
    auto* spin = new QSpinBox(&page);
    spin->setAccessibleName(u"Quantity"_s);
    auto* model = new QStandardItemModel(&page);
    model->appendRow(new QStandardItem(u"Oil pivot"_s));
    // A row without text, which must be reported like a nameless widget.
    model->appendRow(new QStandardItem());
    auto* list = new QListView(&page);
    list->setObjectName(u"rows"_s);
    list->setModel(model);
    for (QWidget* part : std::initializer_list<QWidget*>{named, glyph, hidden, field, spin, list})
        column->addWidget(part);
    page.resize(400, 600);
    page.show();
    hidden->hide();
    // The walk skips invisible and offscreen parts, so the window has to be up before the tree is
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    std::vector<QString> names;
    for (const AccessibleControl& control : accessibleControls(page))
        names.push_back(control.name);
    // The spin box's inner field is not a control of its own.
    EXPECT_EQ(names, (std::vector<QString>{u"Save changes"_s, u"\u25A6  Cards"_s, QString(), u"Quantity"_s,
                                           u"Oil pivot"_s, QString()}));

    const ::testing::AssertionResult result = hasPlainAccessibleNames(page);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    // The three are the glyph button, the nameless field and the empty row.
    EXPECT_NE(message.find("3 control(s)"), std::string::npos) << message;
    EXPECT_NE(message.find("page/viewCards"), std::string::npos) << message;
    EXPECT_NE(message.find("page/nameless"), std::string::npos) << message;
    // A row has no widget of its own, so its path continues after the list's object name with a
    // role and an index.
    EXPECT_NE(message.find("page/rows/"), std::string::npos) << message;
}

} // namespace
} // namespace dadav::test
