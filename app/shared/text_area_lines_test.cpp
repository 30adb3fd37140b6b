// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/text_area_lines.h"

#include "testing/widget_test.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace dadav {
namespace {

class TextAreaLinesTest : public test::WidgetTest {};

// One line high when empty, a line taller with each line written up to the last, then a scroll bar;
// back to one line when cleared. Wrapped lines count as lines.
TEST_F(TextAreaLinesTest, GrowsWithItsTextBetweenItsLines) {
    auto page = std::make_unique<QWidget>();
    page->resize(320, 400);
    auto* column = new QVBoxLayout(page.get());
    auto* edit = new QPlainTextEdit(page.get());
    column->addWidget(edit);
    column->addStretch(1);
    fitTextAreaToLines(*edit, 1, 4);
    show(std::move(page));
    ASSERT_TRUE(waitFor([&] { return edit->isVisible(); }));
    const int one = edit->height();
    const int line = edit->fontMetrics().lineSpacing();

    edit->setPlainText(QStringLiteral("a\nb"));
    EXPECT_EQ(edit->height(), one + line);
    edit->setPlainText(QStringLiteral("a\nb\nc\nd\ne\nf"));
    EXPECT_EQ(edit->height(), one + 3 * line) << "four lines at most";
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    edit->setPlainText(QString(200, u'w').replace(u'w', QStringLiteral("word ")));
    EXPECT_EQ(edit->height(), one + 3 * line) << "a long line wraps";
    edit->clear();
    EXPECT_EQ(edit->height(), one);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The text fits inside: one line's height holds a line with its frame.
    EXPECT_GE(edit->viewport()->height(), line);
}

} // namespace
} // namespace dadav
