// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The node of a parsed HTML tree (html_tree.h), which the parser's module (html_gumbo_module.cpp)
// builds and the rest of the app reads, and the module's one entry.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace dadav::html {

// One node of a parsed HTML tree, parsed by the HTML5 rules: the document or fragment root, an
// element (lower-case name, attributes in source order), a text node or a comment.
struct Node {
    enum class Kind { Root, Element, Text, Comment };
    Kind kind = Kind::Root;
    QString name; // elements only
    std::vector<std::pair<QString, QString>> attributes;
    QString text; // text nodes and comments
    std::vector<Node> children;

    [[nodiscard]] bool isElement(QStringView tag) const { return kind == Kind::Element && name == tag; }
    [[nodiscard]] std::optional<QString> attribute(QStringView attributeName) const;
    // The text of every text node inside, in document order.
    [[nodiscard]] QString textContent() const;
    // Every element named `tag` inside (this node excluded), in document order.
    [[nodiscard]] std::vector<const Node*> descendants(QStringView tag) const;
};

// The parser's module and its entry: fills `root` with the tree of `text` (a fragment in a "div"
// when `fragment`) and answers why the parse failed, or null.
inline constexpr const char* kParserModule = "dadav_html";
inline constexpr const char* kParserEntry = "dadavHtmlParse";
using Parse = const char*(const QString& text, bool fragment, Node& root) noexcept;

} // namespace dadav::html
