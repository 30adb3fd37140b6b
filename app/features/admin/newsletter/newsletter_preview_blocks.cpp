// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/newsletter_preview_blocks.h"

#include "core/html/html_tree.h"

#include <QSet>
#include <QUrl>

namespace dadav {

namespace {

using html::Node;

// Turns a newsletter's HTML body into a flat list of plain blocks, so the preview never has to
// draw markup itself. blocksOf walks the parsed tree: containers are opened in place and their
// children join the same list, while other elements become one paragraph whose content inlineRuns
// flattens into styled runs. Both walks ask leftOut before they enter an element. Blocks keep
// document order except for images inside a paragraph, which are added after it.
bool leftOut(const Node& element) {
    static const QSet<QString> names{QStringLiteral("script"),  QStringLiteral("style"),
                                     QStringLiteral("head"),    QStringLiteral("iframe"),
                                     QStringLiteral("object"),  QStringLiteral("embed"),
                                     QStringLiteral("template")};
    if (names.contains(element.name))
        return true;
    // Letter case stays as written: only the lower-case form hides.
    QString style = element.attribute(u"style").value_or(QString());
    // Dropping the spaces lets "display: none" match as well as "display:none". The search covers
    // the whole attribute, so other declarations may stand before or after it.
    style.remove(u' ');
    return style.contains(u"display:none");
}

// Names the elements that give no block of their own. Text directly inside one, as in a "td",
// becomes a Text block; "li" is absent because it becomes a paragraph with a bullet.
bool container(const Node& element) {
    static const QSet<QString> names{
        QStringLiteral("div"),   QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("table"), QStringLiteral("tbody"),   QStringLiteral("tr"),
        QStringLiteral("td"),    QStringLiteral("ul"),      QStringLiteral("ol")};
    return names.contains(element.name);
}

bool heading(const QString& name) {
    // The length is tested first so that name[1] exists: "h2" passes, while "p", "hr" and "h7"
    // don't.
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

void addImage(const Node& image, std::vector<NewsletterBlock>& out) {
    const QString src = image.attribute(u"src").value_or(QString());
    const QUrl url(src);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return;
    NewsletterBlock block;
    block.kind = NewsletterBlock::Kind::Image;
    block.url = src;
    block.alt = image.attribute(u"alt").value_or(QString());
    out.push_back(std::move(block));
}

// The style comes in by value and a copy goes down to the children, so styles add up with depth
// and never reach a sibling: in <i>x<b>y</b></i> the x is italic and the y is bold and italic.
void inlineRuns(const Node& node, NewsletterRun style, std::vector<NewsletterRun>& out) {
    for (const Node& child : node.children) {
        if (child.kind == Node::Kind::Text) {
            NewsletterRun run = style;
            run.text = child.text;
            out.push_back(std::move(run));
            continue;
        }
        // Images are skipped here because blocksOf collects them once the paragraph is finished.
        if (child.kind != Node::Kind::Element || leftOut(child) || child.name == u"img")
            continue;
        NewsletterRun inner = style;
        if (child.name == u"br") {
            NewsletterRun lineBreak = style;
            lineBreak.text = QStringLiteral("\n");
            out.push_back(std::move(lineBreak));
        } else if (child.name == u"b" || child.name == u"strong") {
            inner.bold = true;
        } else if (child.name == u"i" || child.name == u"em") {
            inner.italic = true;
        } else if (child.name == u"a" || child.name == u"u") {
            // Links are only underlined; their address isn't kept.
            inner.underline = true;
        }
        inlineRuns(child, inner, out);
    }
}

void blocksOf(const Node& parent, std::vector<NewsletterBlock>& out) {
    for (const Node& node : parent.children) {
        if (node.kind == Node::Kind::Text) {
            const QString text = node.text.trimmed();
            // The line break between two paragraphs in the source trims to nothing and must not
            // become a block.
            if (!text.isEmpty())
                out.push_back({.kind = NewsletterBlock::Kind::Text, .runs = {{.text = text}}});
            continue;
        }
        if (node.kind != Node::Kind::Element || leftOut(node))
            continue;
        if (node.name == u"img") {
            addImage(node, out);
        } else if (node.name == u"hr") {
            out.push_back({.kind = NewsletterBlock::Kind::Divider});
        } else if (container(node)) {
            blocksOf(node, out);
        } else {
            NewsletterBlock paragraph{.kind = NewsletterBlock::Kind::Paragraph,
                                      .heading = heading(node.name)};
            // A heading starts bold and nested styles only add to that, so in <h2>Title
            // <em>now</em></h2> the word "now" is bold and italic.
            const NewsletterRun style{.bold = paragraph.heading};
            if (node.name == u"li") {
                NewsletterRun bullet = style;
                bullet.text = QStringLiteral("\u2022 ");
                paragraph.runs.push_back(std::move(bullet));
            }
            inlineRuns(node, style, paragraph.runs);
            // Added even without runs: <p><img></p> gives an empty paragraph and then the image.
            out.push_back(std::move(paragraph));
            for (const Node* image : node.descendants(u"img"))
                addImage(*image, out);
        }
    }
}

} // namespace

std::vector<NewsletterBlock> newsletterPreviewBlocks(const QString& bodyHtml) {
    std::vector<NewsletterBlock> out;
    // The parsed tree is a temporary that lasts until this call returns; the blocks hold their own
    // strings and don't point into it.
    blocksOf(html::parseFragment(bodyHtml), out);
    return out;
}

QString newsletterPreviewBrand(bool operational) {
    return operational ? QStringLiteral("DADAV \u00b7 SERVICE NOTICE")
                       : QStringLiteral("DADAV \u00b7 DISPATCH");
}

QString newsletterPreviewFooter(bool operational, const QString& siteDomain) {
    // A service notice goes out because of the account, so this footer offers no unsubscribing and
    // ignores siteDomain.
    if (operational)
        return QStringLiteral("You're receiving this service message because you have a DADAV account.");
    return QStringLiteral("You subscribed at ") + siteDomain + QStringLiteral(". Unsubscribe.");
}

} // namespace dadav
