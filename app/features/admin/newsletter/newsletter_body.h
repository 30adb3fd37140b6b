// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace dadav {

// One image listed under a newsletter's content.
struct NewsletterImage {
    QString alt;
    QString url;
    friend bool operator==(const NewsletterImage&, const NewsletterImage&) = default;
};

// The text escaped for element text and double-quoted attribute values: "&", "<", ">" and the double
// quote; the apostrophe and the slash stay.
[[nodiscard]] QString newsletterEscape(const QString& text);
// Plain text as HTML paragraphs: blank lines separate paragraphs, single line breaks become "<br>";
// blank text gives one empty paragraph.
[[nodiscard]] QString newsletterPlainHtml(const QString& text);
// The body sent and previewed: the content (as typed in HTML mode, else as paragraphs), a line break,
// then one image paragraph a line per listed image.
[[nodiscard]] QString newsletterBodyHtml(const QString& content, bool htmlMode,
                                         const std::vector<NewsletterImage>& images);

} // namespace dadav
