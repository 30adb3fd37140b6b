// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/html/html_tree.h"

#include "core/platform/deferred_module.h"

#include <vector>

namespace dadav::html {

namespace {

Node parse(const QString& text, bool fragment) {
    static Parse* const parser = deferredModuleFunction<Parse>(kParserModule, kParserEntry);
    Node root;
    throwModuleFailure(parser(text, fragment, root));
    return root;
}

} // namespace

std::optional<QString> Node::attribute(QStringView attributeName) const {
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return value;
    return std::nullopt;
}

QString Node::textContent() const {
    QString out;
    std::vector<const Node*> pending{this};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->kind == Kind::Text)
            out += node->text;
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(&*child);
    }
    return out;
}

std::vector<const Node*> Node::descendants(QStringView tag) const {
    std::vector<const Node*> out;
    std::vector<const Node*> pending;
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending.push_back(&*child);
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node->isElement(tag))
            out.push_back(node);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(&*child);
    }
    return out;
}

Node parseDocument(const QString& text) {
    return parse(text, false);
}

Node parseFragment(const QString& text) {
    return parse(text, true);
}

const Node* documentBody(const Node& document) {
    for (const Node& top : document.children)
        if (top.isElement(u"html"))
            for (const Node& child : top.children)
                if (child.isElement(u"body"))
                    return &child;
    return nullptr;
}

} // namespace dadav::html
