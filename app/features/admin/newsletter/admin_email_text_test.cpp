// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML-to-text rule on tables of inputs, as documents and as fragments: the walk, hidden
// content, links, images, table cells and the line clean-up.
#include "features/admin/newsletter/admin_email_text.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs adminEmailText() over a table of HTML snippets and compares the plain text exactly, down to
// the number of line breaks. Nearly every snippet is then wrapped in a full document and checked
// again, so a fragment and a document with the same body have to read alike. The cases cover block
// layout, white space, links, images, table cells and content that must not appear.
TEST(AdminEmailText, TurnsMarkUpIntoReadableText) {
    struct Case {
        const char* name;
        QString html;
        QString text;
    };
    // Adjacent blocks end up with one blank line between them, as in the list and table row cases,
    // while br and hr give a single line break. A link's address is added for https and mailto but
    // not for a javascript or relative one.
    const std::vector<Case> cases{
        {"blocks and list", u"<p>Hello <b>bold</b></p><ul><li>one</li><li>two</li></ul>"_s,
         u"Hello bold\n\n\u2022 one\n\n\u2022 two"_s},
        {"white space", u"<p>a \n\t b\u00a0\u00a0c</p>"_s, u"a b c"_s},
        {"breaks", u"one<br>two<hr>three"_s, u"one\ntwo\nthree"_s},
        {"same link once", u"<a href=\"https://x.example\">https://x.example</a>"_s, u"https://x.example"_s},
        {"link with text", u"<a href=\"https://x.example/a\">Shop</a>"_s, u"Shop (https://x.example/a)"_s},
        {"mailto", u"<a href=\"mailto:a@x.example\">Write</a>"_s, u"Write (mailto:a@x.example)"_s},
        {"other scheme", u"<a href=\"javascript:alert(1)\">Click</a>"_s, u"Click"_s},
        {"relative", u"<a href=\"/shop\">Shop</a>"_s, u"Shop"_s},
        {"no href", u"<a>Shop</a>"_s, u"Shop"_s},
        {"image alt", u"<img alt=\"  A knife \" src=x>"_s, u"[Image: A knife]"_s},
        {"image no alt", u"before<img src=x>after"_s, u"beforeafter"_s},
        {"table row", u"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>"_s, u"a  b\n\nc"_s},
        {"hidden attribute", u"<p>shown</p><p hidden>gone</p>"_s, u"shown"_s},
        {"aria hidden",
         u"<p>shown<span aria-hidden=\"true\">gone</span><span aria-hidden=\"false\">!</span></p>"_s,
         u"shown!"_s},
        {"style hiding",
         u"<div style=\"DISPLAY : None\">gone</div><div style=\"visibility: hidden\">gone</div>ok"_s,
         u"ok"_s},
        {"scripts and the like",
         u"<head><title>t</title><style>p{}</style></head><body><script>x()</script><template>t</template>"
         "<iframe>f</iframe>text<!-- note --></body>"_s,
         u"text"_s},
        {"many blank lines", u"<div>a</div><div></div><div></div><div></div><p>b</p>"_s, u"a\n\nb"_s},
        // A document always has a body, where stray cells lose their tags.
        {"stray cells", u"<td>x</td><td>y</td>"_s, u"xy"_s},
        {"empty", u""_s, u""_s},
    };
    for (const Case& c : cases) {
        // Names the failing row in the test output, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adminEmailText(c.html), c.text);
        // The head case brings its own head and body tags, so it is not wrapped in a second
        // document.
        if (!c.html.startsWith(u"<head>"_s)) {
            EXPECT_EQ(adminEmailText(u"<!doctype html><html><body>"_s + c.html + u"</body></html>"_s), c.text)
                << "a whole document reads like its body";
        }
    }
}

} // namespace
} // namespace dadav
