// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/newsletter_body.h"

#include <QRegularExpression>
#include <QStringList>

namespace dadav {

// Builds the HTML body of a newsletter from typed content and a list of images.
// newsletterBodyHtml() takes content as it is in HTML mode, or passes it through
// newsletterPlainHtml(), which escapes each paragraph with newsletterEscape(). Image addresses and
// alternative texts are escaped in both modes.
QString newsletterEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString newsletterPlainHtml(const QString& text) {
    // The greedy match swallows a whole run of blank lines, so "one\n\n\n\ntwo" splits into two
    // paragraphs with no empty one between.
    static const QRegularExpression separator(QStringLiteral("\n\\s*\n"));
    QStringList paragraphs;
    for (const QString& paragraph : text.trimmed().split(separator)) {
        // Escaping comes before the br tags go in; the other way round their brackets would be
        // escaped too.
        QString escaped = newsletterEscape(paragraph);
        escaped.replace(u'\n', QStringLiteral("<br>"));
        paragraphs << QStringLiteral("<p>") + escaped + QStringLiteral("</p>");
    }
    return paragraphs.join(u'\n');
}

QString newsletterBodyHtml(const QString& content, bool htmlMode,
                           const std::vector<NewsletterImage>& images) {
    QStringList pictures;
    for (const NewsletterImage& image : images)
        pictures << QStringLiteral("<p><img src=\"") + newsletterEscape(image.url) +
                        QStringLiteral("\" alt=\"") + newsletterEscape(image.alt) + QStringLiteral("\"></p>");
    return (htmlMode ? content : newsletterPlainHtml(content)) + u'\n' + pictures.join(u'\n');
}

} // namespace dadav
