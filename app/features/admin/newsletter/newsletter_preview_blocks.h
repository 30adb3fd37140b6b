// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace dadav {

// A styled piece of a preview paragraph's text.
struct NewsletterRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const NewsletterRun&, const NewsletterRun&) = default;
};

// One block of the mock e-mail, in order.
struct NewsletterBlock {
    enum class Kind { Text, Paragraph, Image, Divider };
    Kind kind = Kind::Text;
    // Text: one run of the trimmed text; Paragraph: its styled runs, a list item's "• " first.
    std::vector<NewsletterRun> runs;
    bool heading = false;
    // Image: an https address with a host, and its description.
    QString url;
    QString alt;
    friend bool operator==(const NewsletterBlock&, const NewsletterBlock&) = default;
};

// The safe subset of a body that the preview draws: the body is parsed as a fragment of a "div" and
// its top-level nodes become text, paragraphs, https images and dividers; scripts, embeds and
// content hidden by an inline "display:none" (letter case as written) give nothing. Never fails.
[[nodiscard]] std::vector<NewsletterBlock> newsletterPreviewBlocks(const QString& bodyHtml);

// The mock e-mail's brand line and footer; a dispatch that is not a service notice names where the
// reader subscribed.
[[nodiscard]] QString newsletterPreviewBrand(bool operational);
[[nodiscard]] QString newsletterPreviewFooter(bool operational, const QString& siteDomain);

} // namespace dadav
