// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/admin_email_text.h"

#include "core/html/html_tree.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace dadav {

namespace {

using html::Node;

const QSet<QString>& skippedNames() {
    static const QSet<QString> names{QStringLiteral("head"),    QStringLiteral("script"),
                                     QStringLiteral("style"),   QStringLiteral("iframe"),
                                     QStringLiteral("object"),  QStringLiteral("embed"),
                                     QStringLiteral("template")};
    return names;
}

const QSet<QString>& blockNames() {
    static const QSet<QString> names{
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("blockquote"),
        QStringLiteral("div"),     QStringLiteral("footer"),  QStringLiteral("h1"),
        QStringLiteral("h2"),      QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),      QStringLiteral("h6"),      QStringLiteral("header"),
        QStringLiteral("li"),      QStringLiteral("main"),    QStringLiteral("ol"),
        QStringLiteral("p"),       QStringLiteral("pre"),     QStringLiteral("section"),
        QStringLiteral("table"),   QStringLiteral("tr"),      QStringLiteral("ul")};
    return names;
}

bool hidden(const Node& element) {
    if (skippedNames().contains(element.name) || element.attribute(u"hidden"))
        return true;
    if (element.attribute(u"aria-hidden") == u"true")
        return true;
    QString style = element.attribute(u"style").value_or(QString());
    style.remove(u' ');
    style = style.toLower();
    return style.contains(u"display:none") || style.contains(u"visibility:hidden");
}

// Every run of white space (no-break spaces included) as one space.
QString collapsed(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!inSpace)
                out += u' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

// What an element writes after its children.
void leave(const Node& element, QString& out) {
    if (element.name == u"a") {
        const QString href = element.attribute(u"href").value_or(QString());
        const QUrl url(href);
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == u"https" || scheme == u"http" || scheme == u"mailto") &&
            href != element.textContent().trimmed())
            out += QStringLiteral(" (") + href + u')';
    }
    if (element.name == u"td" || element.name == u"th")
        out += QStringLiteral("  ");
    if (blockNames().contains(element.name))
        out += u'\n';
}

} // namespace

QString adminEmailText(const QString& htmlText) {
    const Node document = html::parseDocument(htmlText);
    Node fragment;
    const Node* start = html::documentBody(document);
    if (!start) {
        fragment = html::parseFragment(htmlText);
        start = &fragment;
    }
    QString out;
    // Depth first without recursion: an entry either enters a node or leaves an element.
    std::vector<std::pair<const Node*, bool>> pending{{start, false}};
    while (!pending.empty()) {
        const auto [node, leaving] = pending.back();
        pending.pop_back();
        if (leaving) {
            leave(*node, out);
            continue;
        }
        if (node->kind == Node::Kind::Text) {
            out += collapsed(node->text);
            continue;
        }
        if (node->kind == Node::Kind::Comment)
            continue;
        if (node->kind == Node::Kind::Element) {
            if (hidden(*node))
                continue;
            const QString& name = node->name;
            if (blockNames().contains(name))
                out += u'\n';
            if (name == u"br" || name == u"hr")
                out += u'\n';
            if (name == u"li")
                out += QStringLiteral("\u2022 ");
            if (name == u"img") {
                const QString alt = node->attribute(u"alt").value_or(QString()).trimmed();
                if (!alt.isEmpty())
                    out += QStringLiteral("[Image: ") + alt + u']';
            }
            pending.emplace_back(node, true);
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.emplace_back(&*child, false);
    }
    QStringList lines = out.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    return lines.join(u'\n').replace(manyBreaks, QStringLiteral("\n\n")).trimmed();
}

} // namespace dadav
