// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's block and inline rules on a table of bodies: images after their paragraph's text,
// https-only images, top-level text trimmed, the case-sensitive hiding check, containers, headings,
// list items and nested styles; the operational brand and footer.
#include "features/admin/newsletter/newsletter_preview_blocks.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using Kind = NewsletterBlock::Kind;

// A block as one line: "P:Hello|**bold**" with runs split by "|", "I:<url>:<alt>", "T:<text>", "—".
QString line(const NewsletterBlock& b) {
    switch (b.kind) {
    case Kind::Divider:
        return u"\u2014"_s;
    case Kind::Image:
        return u"I:"_s + b.url + u':' + b.alt;
    case Kind::Text:
    case Kind::Paragraph: {
        QStringList runs;
        for (const NewsletterRun& r : b.runs) {
            // The marks are wrapped in a fixed order, bold innermost and underline outermost, so a
            // run has exactly one spelling: "z" with all three styles becomes "~_**z**_~".
            QString t = r.text;
            if (r.bold)
                t = u"**"_s + t + u"**"_s;
            if (r.italic)
                t = u"_"_s + t + u"_"_s;
            if (r.underline)
                t = u"~"_s + t + u"~"_s;
            runs << t;
        }
        // A paragraph without runs joins to nothing and prints as a bare "P:", which is how the
        // table shows the empty paragraph in front of a lone image.
        return (b.kind == Kind::Text ? u"T:"_s : (b.heading ? u"H:"_s : u"P:"_s)) + runs.join(u'|');
    }
    }
    // Reached only for a value outside the enum. With no default label in the switch, a compiler
    // can warn when a new kind is not handled.
    return {};
}

// Keeps the blocks in order, so a single list comparison checks their number, order and content
// together.
QStringList lines(const QString& body) {
    QStringList out;
    for (const NewsletterBlock& b : newsletterPreviewBlocks(body))
        out << line(b);
    return out;
}

TEST(NewsletterPreviewBlocks, BlockAndInlineRules) {
    struct Case {
        const char* name;
        QString body;
        QStringList blocks;
    };
    // Two rows worth tracing: in the first, the line break between the paragraphs gives no "T:"
    // entry, and the second paragraph prints as "P:" before its image. In the nesting row, "z"
    // gathers italic, bold and underline on its way down, while the line break stands outside the
    // "i" element and so carries no marks.
    const std::vector<Case> cases{
        {"paragraph then image paragraph",
         u"<p>Hello</p>\n<p><img src=\"https://x.test/a.png\" alt=\"A\"></p>"_s,
         {u"P:Hello"_s, u"P:"_s, u"I:https://x.test/a.png:A"_s}},
        {"image inside the text comes after it",
         u"<p>Look <img src=\"https://x.test/b.png\"> here</p>"_s,
         {u"P:Look | here"_s, u"I:https://x.test/b.png:"_s}},
        {"not https or no host leaves nothing",
         u"<img src=\"http://x.test/a.png\"><img src=\"https:///a.png\"><img src=\"data:image/png;base64,AA\">"_s,
         {}},
        {"top-level text trimmed, paragraph text kept",
         u"  loose text  <p>  two  spaces\nkept </p>"_s,
         {u"T:loose text"_s, u"P:  two  spaces\nkept "_s}},
        {"display:none hides, capitals do not, hidden is not looked at",
         u"<p style=\"display: none\">a</p><p style=\"DISPLAY:NONE\">b</p><p hidden>c</p>"_s,
         {u"P:b"_s, u"P:c"_s}},
        {"left-out elements",
         u"<script>x()</script><style>p{}</style><iframe src=\"https://x.test\"></iframe>"
         u"<template><p>t</p></template><object></object><embed>"_s,
         {}},
        {"inline hiding",
         u"<p>a<span style=\"display:none\">b</span><script>c</script>d</p>"_s,
         {u"P:a|d"_s}},
        {"divider and containers",
         u"<div><section><p>a</p></section><hr><table><tr><td>b</td></tr></table></div>"_s,
         {u"P:a"_s, u"\u2014"_s, u"T:b"_s}},
        {"list items and headings",
         u"<h2>Title <em>now</em></h2><ul><li>one</li><li><b>two</b></li></ul>"_s,
         {u"H:**Title **|_**now**_"_s, u"P:\u2022 |one"_s, u"P:\u2022 |**two**"_s}},
        {"styles nest and a line break",
         u"<p><i>x<b>y<a href=\"https://x.test\">z</a></b></i><br>w</p>"_s,
         {u"P:_x_|_**y**_|~_**z**_~|\n|w"_s}},
        {"comments give nothing", u"<!-- note --><p>a<!-- inner --></p>"_s, {u"P:a"_s}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; since the check is non-fatal, the remaining
        // rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.body), c.blocks);
    }
}

TEST(NewsletterPreviewBlocks, TheOperationalFlagChangesBrandAndFooter) {
    EXPECT_EQ(newsletterPreviewBrand(true), u"DADAV \u00b7 SERVICE NOTICE"_s);
    EXPECT_EQ(newsletterPreviewBrand(false), u"DADAV \u00b7 DISPATCH"_s);
    // The domain is passed here too, but must not appear in the service text.
    EXPECT_EQ(newsletterPreviewFooter(true, u"dadav.test"_s),
              u"You're receiving this service message because you have a DADAV account."_s);
    EXPECT_EQ(newsletterPreviewFooter(false, u"dadav.test"_s),
              u"You subscribed at dadav.test. Unsubscribe."_s);
}

} // namespace
} // namespace dadav
