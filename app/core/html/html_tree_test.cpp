// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed tree: documents and fragments by the HTML5 rules, attributes, text content and
// descendants in document order, and deep nesting without recursion.
#include "core/html/html_tree.h"

#include <gtest/gtest.h>

namespace dadav::html {
namespace {

using namespace Qt::StringLiterals;

TEST(HtmlTree, DocumentsGetABodyAndFragmentsStayBare) {
    const Node document = parseDocument(u"<p class=\"a\" hidden>One <b>two</b><!-- note --></p><p>three"_s);
    const Node* body = documentBody(document);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->children.size(), 2u) << "the unclosed paragraph is closed by the parser";
    const Node& first = body->children[0];
    EXPECT_TRUE(first.isElement(u"p"));
    EXPECT_EQ(first.attribute(u"class"), u"a"_s);
    EXPECT_EQ(first.attribute(u"hidden"), u""_s);
    EXPECT_EQ(first.attribute(u"id"), std::nullopt);
    EXPECT_EQ(first.children.back().kind, Node::Kind::Comment);
    EXPECT_EQ(first.textContent(), u"One two"_s);
    EXPECT_EQ(body->textContent(), u"One twothree"_s);

    const Node fragment = parseFragment(u"<td>cell</td><li>x</li>"_s);
    EXPECT_EQ(documentBody(fragment), nullptr);
    ASSERT_FALSE(fragment.children.empty());
    EXPECT_EQ(fragment.textContent(), u"cellx"_s) << "a stray cell in a div keeps its text";

    const Node table = parseDocument(u"<img alt=x><div><img alt=y><span><IMG ALT=z></span></div>"_s);
    std::vector<QString> alts;
    for (const Node* img : table.descendants(u"img"))
        alts.push_back(img->attribute(u"alt").value_or(QString()));
    EXPECT_EQ(alts, (std::vector<QString>{u"x"_s, u"y"_s, u"z"_s}));
}

TEST(HtmlTree, DeepNestingIsCopiedWithoutRecursion) {
    QString deep;
    for (int i = 0; i < 4000; ++i)
        deep += u"<span>"_s;
    deep += u"end"_s;
    const Node document = parseDocument(deep);
    EXPECT_EQ(document.textContent(), u"end"_s);
}

} // namespace
} // namespace dadav::html
