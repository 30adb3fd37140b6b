// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/admin_email_text.h"

#include "core/html/html_tree.h"

#include <QHash>
#include <QUrl>

namespace dadav {

namespace {

using html::Node;

// What an element's name makes of it, looked up once per element.
enum NameFlag : unsigned {
    // Drops the element together with everything inside it. The values are single bits, so one
    // name can carry several.
    kSkipped = 1,
    kBlock = 2,
    kBreak = 4,
    kItem = 8,
    kImage = 16,
    kLink = 32,
    kCell = 64
};

// The table is built on the first call and then shared. Its keys are lower case and the lookup is
// exact. A name that is not listed gives 0, so the element adds nothing itself and only its
// children are written.
unsigned nameFlags(const QString& name) {
    static const QHash<QString, unsigned> flags = [] {
        QHash<QString, unsigned> all;
        for (const char* skipped : {"head", "script", "style", "iframe", "object", "embed", "template"})
            all.insert(QString::fromLatin1(skipped), kSkipped);
        for (const char* block :
             {"address", "article", "blockquote", "div", "footer", "h1",  "h2",      "h3",    "h4", "h5",
              "h6",      "header",  "main",       "ol",  "p",      "pre", "section", "table", "tr", "ul"})
            all.insert(QString::fromLatin1(block), kBlock);
        // Both bits: a line break before, the bullet, the children, and a line break after.
        all.insert(QStringLiteral("li"), kBlock | kItem);
        all.insert(QStringLiteral("br"), kBreak);
        all.insert(QStringLiteral("hr"), kBreak);
        all.insert(QStringLiteral("img"), kImage);
        all.insert(QStringLiteral("a"), kLink);
        all.insert(QStringLiteral("td"), kCell);
        all.insert(QStringLiteral("th"), kCell);
        return all;
    }();
    return flags.value(name, 0);
}

// A `hidden` attribute, `aria-hidden` exactly "true", or an inline style that hides the element.
bool hiddenByAttributes(const Node& element) {
    for (const auto& [name, value] : element.attributes) {
        if (name == u"hidden")
            return true;
        if (name == u"aria-hidden" && value == u"true")
            return true;
        if (name == u"style") {
            // Spaces and case are removed first, so "Display : None" is matched as "display:none".
            QString style = value;
            style.remove(u' ');
            style = std::move(style).toLower();
            if (style.contains(u"display:none") || style.contains(u"visibility:hidden"))
                return true;
        }
    }
    return false;
}

// Every run of white space (no-break spaces included) as one space, appended to `out`.
void appendCollapsed(const QString& text, QString& out) {
    bool inSpace = false;
    for (const QChar c : text) {
        // A line break in the source text also becomes a space, so the layout follows the elements
        // and not the way the HTML was wrapped.
        if (c.isSpace()) {
            if (!inSpace)
                out += u' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
}

// What an element writes after its children.
void leave(const Node& element, unsigned flags, QString& out) {
    if (flags & kLink) {
        const QString href = element.attribute(u"href").value_or(QString());
        const QUrl url(href);
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == u"https" || scheme == u"http" || scheme == u"mailto") &&
            href != element.textContent().trimmed())
            out += QStringLiteral(" (") + href + u')';
    }
    if (flags & kCell)
        out += QStringLiteral("  ");
    if (flags & kBlock)
        out += u'\n';
}

// Every line trimmed, runs of three or more line breaks as two, the whole trimmed: in one pass.
QString cleanedLines(const QString& text) {
    // `breaks` counts the line ends since the last line with text, and they are written only when
    // another such line follows. For "a\n\n\n\nb" it reaches 4, is capped at 2 and gives "a\n\nb".
    // Breaks at the start and at the end are therefore never written.
    QString out;
    out.reserve(text.size());
    qsizetype breaks = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Includes `size` itself, so an empty text or a last empty line is still one pass. The last
    // line sets `start` to size + 1, which ends the loop.
    while (start <= size) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = size;
        const QStringView line = QStringView(text).mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            if (!out.isEmpty())
                out += QStringView(u"\n\n").left(std::min<qsizetype>(breaks, 2));
            out += line;
            breaks = 0;
        }
        ++breaks;
        start = end + 1;
    }
    return out;
}

} // namespace

// Walks the parsed tree and writes raw text with generous line breaks, leaving it to cleanedLines
// to tidy them. So "<p>a</p><p>b</p>" is first "\na\n\nb\n" and then "a\n\nb".
QString adminEmailText(const QString& htmlText) {
    const Node document = html::parseDocument(htmlText);
    // Declared outside the branch because `start` and the steps point into it until the walk ends.
    Node fragment;
    const Node* start = html::documentBody(document);
    if (!start) {
        fragment = html::parseFragment(htmlText);
        start = &fragment;
    }
    QString out;
    out.reserve(htmlText.size() / 2);
    // Depth first without recursion: an entry either enters a node or leaves an element.
    struct Step {
        const Node* node;
        // Carried to the leaving step, which saves looking the name up again.
        unsigned flags;
        bool leaving;
    };
    std::vector<Step> pending{{start, 0, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const Node* node = step.node;
        if (step.leaving) {
            leave(*node, step.flags, out);
            continue;
        }
        if (node->kind == Node::Kind::Text) {
            appendCollapsed(node->text, out);
            continue;
        }
        if (node->kind == Node::Kind::Comment)
            continue;
        unsigned flags = 0;
        if (node->kind == Node::Kind::Element) {
            flags = nameFlags(node->name);
            // Skipped before any step is pushed, so neither the children nor a closing text
            // appear.
            if ((flags & kSkipped) || (!node->attributes.empty() && hiddenByAttributes(*node)))
                continue;
            if (flags & (kBlock | kBreak))
                out += u'\n';
            if (flags & kItem)
                out += QStringLiteral("\u2022 ");
            if (flags & kImage) {
                const QString alt = node->attribute(u"alt").value_or(QString()).trimmed();
                // An image without alternative text leaves no trace.
                if (!alt.isEmpty())
                    out += QStringLiteral("[Image: ") + alt + u']';
            }
            // Pushed before the children, so on this last-in, first-out stack it is taken after
            // all of them.
            if (flags & (kLink | kCell | kBlock))
                pending.push_back({node, flags, true});
        }
        // Pushed in reverse, so that the first child is taken first and the text keeps document
        // order.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back({&*child, 0, false});
    }
    return cleanedLines(out);
}

} // namespace dadav
