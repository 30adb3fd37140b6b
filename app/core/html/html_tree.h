// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/html/html_node.h"

#include <QString>

namespace dadav::html {

// A whole document: the root holds the "html" element.
[[nodiscard]] Node parseDocument(const QString& text);
// A fragment parsed as the content of a "div": the root holds the fragment's nodes.
[[nodiscard]] Node parseFragment(const QString& text);
// The document's "body" element; none when there is none.
[[nodiscard]] const Node* documentBody(const Node& document);

} // namespace dadav::html
