// SPDX-License-Identifier: GPL-3.0-or-later
// The body and plain-text rules on tables of inputs: escaping, the paragraph split and the image
// paragraphs in both modes.
#include "features/admin/newsletter/newsletter_body.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the HTML made from plain text and then the full body made from content and images,
// comparing exact strings. The first table exercises paragraph splitting, trimming and escaping;
// the second covers both modes, with and without images.
TEST(NewsletterBody, PlainTextBecomesEscapedParagraphs) {
    struct Case {
        QString text;
        QString html;
    };
    // A line holding only spaces or tabs still separates paragraphs, but the space before "two"
    // stays, since only the outer ends of the text are trimmed.
    const Case cases[] = {
        {u"one\n\ntwo"_s, u"<p>one</p>\n<p>two</p>"_s},
        {u"one\ntwo"_s, u"<p>one<br>two</p>"_s},
        {u"one\n\n\n\ntwo"_s, u"<p>one</p>\n<p>two</p>"_s},
        {u"one\n  \t\n two"_s, u"<p>one</p>\n<p> two</p>"_s},
        {u"  padded  "_s, u"<p>padded</p>"_s},
        {u""_s, u"<p></p>"_s},
        {u" \n\n "_s, u"<p></p>"_s},
        {u"a & b <c> \"d\" it's a/b"_s, u"<p>a &amp; b &lt;c&gt; &quot;d&quot; it's a/b</p>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(newsletterPlainHtml(c.text), c.html);
    }
}

// Spaces around typed HTML and its bare "&" must survive, whereas image fields are escaped in both
// modes.
TEST(NewsletterBody, TheBodyJoinsContentAndImages) {
    // The first image has quotes and an ampersand to be escaped; the second has an empty alt,
    // which must still be written out.
    const std::vector<NewsletterImage> images{{u"A \"big\" knife"_s, u"https://x.example/a.png?w=1&h=2"_s},
                                              {u""_s, u"https://x.example/b.png"_s}};
    struct Case {
        const char* name;
        QString content;
        bool htmlMode;
        std::vector<NewsletterImage> images;
        QString body;
    };
    // Without images the body still ends in the line break that follows the content.
    const std::vector<Case> cases{
        {"plain, no images", u"Hi"_s, false, {}, u"<p>Hi</p>\n"_s},
        {"plain, only images", u""_s, false, images,
         u"<p></p>\n<p><img src=\"https://x.example/a.png?w=1&amp;h=2\" alt=\"A &quot;big&quot; "
         u"knife\"></p>\n"
         "<p><img src=\"https://x.example/b.png\" alt=\"\"></p>"_s},
        {"html as typed",
         u" <b>Hi</b> & more "_s,
         true,
         {images[1]},
         u" <b>Hi</b> & more \n<p><img src=\"https://x.example/b.png\" alt=\"\"></p>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newsletterBodyHtml(c.content, c.htmlMode, c.images), c.body);
    }
}

} // namespace
} // namespace dadav
