// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML5 parser libgumbo, as the module data/dadav_html.so: loaded with the first parse, so that
// starting the app maps no parser.
#include "core/html/html_node.h"

#include <QtGlobal>

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace dadav::html {

namespace {

// The known tags' names made once and shared, so that copying a large tree allocates no names.
const QString& knownName(GumboTag tag) {
    static const std::vector<QString> names = [] {
        std::vector<QString> all;
        all.reserve(GUMBO_TAG_LAST);
        for (int t = 0; t < GUMBO_TAG_LAST; ++t)
            all.push_back(QString::fromLatin1(gumbo_normalized_tagname(static_cast<GumboTag>(t))));
        return all;
    }();
    return names[static_cast<std::size_t>(tag)];
}

QString elementName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag < GUMBO_TAG_LAST)
        return knownName(element.tag);
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, static_cast<qsizetype>(original.length)).toLower();
}

// Copies gumbo's tree without recursion, so that deeply nested mark-up cannot exhaust the stack.
void copyChildren(const GumboVector& from, Node& into) {
    std::vector<std::pair<const GumboVector*, Node*>> pending{{&from, &into}};
    while (!pending.empty()) {
        auto [children, target] = pending.back();
        pending.pop_back();
        target->children.reserve(children->length);
        for (unsigned i = 0; i < children->length; ++i) {
            const auto* source = static_cast<const GumboNode*>(children->data[i]);
            Node node;
            switch (source->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                node.kind = Node::Kind::Element;
                node.name = elementName(source->v.element);
                const GumboVector& attributes = source->v.element.attributes;
                for (unsigned a = 0; a < attributes.length; ++a) {
                    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[a]);
                    node.attributes.emplace_back(QString::fromUtf8(attribute->name),
                                                 QString::fromUtf8(attribute->value));
                }
                break;
            }
            case GUMBO_NODE_COMMENT:
                node.kind = Node::Kind::Comment;
                node.text = QString::fromUtf8(source->v.text.text);
                break;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                node.kind = Node::Kind::Text;
                node.text = QString::fromUtf8(source->v.text.text);
                break;
            case GUMBO_NODE_DOCUMENT:
                break;
            }
            target->children.push_back(std::move(node));
        }
        // Children are filled after the vector stops growing, so the pointers stay valid.
        for (unsigned i = 0; i < children->length; ++i) {
            const auto* source = static_cast<const GumboNode*>(children->data[i]);
            if (source->type == GUMBO_NODE_ELEMENT || source->type == GUMBO_NODE_TEMPLATE)
                pending.emplace_back(&source->v.element.children, &target->children[i]);
        }
    }
}

// The parser's memory for one parse, handed out in large blocks and released at once: the parser
// allocates and frees a great many small pieces, and a long body spends much of its time in them.
class ParseArena final {
public:
    static void* allocate(void* arena, size_t size) { return static_cast<ParseArena*>(arena)->take(size); }
    static void release(void*, void*) {}

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    void* take(size_t size) {
        size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        if (size > kBlock / 4) {
            m_large.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
            return m_large.back().get();
        }
        if (m_blocks.empty() || m_used + size > kBlock) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlock));
            m_used = 0;
        }
        void* out = m_blocks.back().get() + m_used;
        m_used += size;
        return out;
    }
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::vector<std::unique_ptr<std::byte[]>> m_large;
    size_t m_used = 0;
};

Node parseWithGumbo(const QString& text, bool fragment) {
    const QByteArray bytes = text.toUtf8();
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::release;
    options.userdata = &arena;
    if (fragment) {
        options.fragment_context = GUMBO_TAG_DIV;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    // The arena frees the whole output when it goes.
    const GumboOutput* output =
        gumbo_parse_with_options(&options, bytes.constData(), static_cast<size_t>(bytes.size()));
    Node root;
    if (!output)
        return root;
    if (fragment) {
        // The fragment's nodes are the children of the "html" element gumbo puts around them.
        copyChildren(output->root->v.element.children, root);
    } else {
        copyChildren(output->document->v.document.children, root);
    }
    return root;
}

} // namespace

} // namespace dadav::html

// The entry (html_node.h); no exception leaves the module. Declared as DADAV_MODULE_ENTRY spells it:
// the module links none of the app's libraries, whose archives the linker would otherwise search
// for what Qt's own libraries need of the C++ library, and copy in whole.
extern "C" Q_DECL_EXPORT const char* dadavHtmlParse(const QString& text, bool fragment,
                                                    dadav::html::Node& root) noexcept {
    try {
        root = dadav::html::parseWithGumbo(text, fragment);
        return nullptr;
    } catch (const std::bad_alloc&) {
        return "out of memory"; // kModuleOutOfMemory
    } catch (...) {
        return "the HTML parser failed";
    }
}
static_assert(std::is_same_v<decltype(dadavHtmlParse), dadav::html::Parse>);
