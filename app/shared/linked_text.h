// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_browser.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace dadav {

class Haptics;

// One run of a text as linked text shows it: plain, or a link to `address` showing `text`.
struct LinkSpan {
    QString text;
    std::optional<QString> address;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// The runs of `text`, scanned left to right for two forms (scheme letters in any case):
// - "[label](address)" with a label of 1 to 80 characters (no "]", no line break) and an http or https
//   address: a link showing the label when the address's host is `siteHost` or one of its
//   subdomains; otherwise plain text exactly as written, its address not linked either;
// - a bare http or https address, ending before white space, "<", ">" or a double quote, and never
//   on trailing punctuation (".,;:!?)]}"): a link showing the address.
// No other scheme ever becomes a link.
[[nodiscard]] std::vector<LinkSpan> linkSpans(const QString& text, const QString& siteHost);

// Opens an address inside the app and answers true when it did; the screen binds the router here
// (`goIfInternalLink` over the window's router), since shared widgets know no routes.
using InternalLinkOpener = std::function<bool(const QUrl&)>;

inline const QString kCouldNotOpenLink = QStringLiteral("Couldn't open that link.");

struct LinkifiedTextStyle {
    QFont font;
    QColor color;
    qreal lineHeight = 1.38;
};

struct LinkifiedTextOptions {
    // None: the body face in the light text colour.
    std::optional<LinkifiedTextStyle> style;
    InternalLinkOpener openInside;
    UrlOpener opener = systemUrlOpener();
    std::shared_ptr<Haptics> haptics;
    // The maker's web domain for labelled links; empty: the host of this build's site address.
    QString siteHost;
};

// A member's or staff member's text (messages, inbox notices) with its web addresses as links, in
// the accent colour, underlined, with the pointing hand; the whole is selectable, with the usual
// copy menu. A link opens inside the app when `openInside` takes it, else through the URL opener;
// an opener that fails shows kCouldNotOpenLink for 4 seconds.
class LinkifiedText final : public QWidget {
    Q_OBJECT
public:
    explicit LinkifiedText(QString text, LinkifiedTextOptions options = {}, QWidget* parent = nullptr);

    void setText(QString text);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const std::vector<LinkSpan>& spans() const { return m_spans; }
    // The addresses of the links shown, in order.
    [[nodiscard]] QStringList linkAddresses() const;

    // What a tap on a link does: only http and https addresses with a host open; others do nothing.
    void openLink(const QString& address);

private:
    void rebuild();

    QString m_text;
    LinkifiedTextOptions m_options;
    LinkifiedTextStyle m_style;
    std::vector<LinkSpan> m_spans;
    QLabel* m_label = nullptr;
};

} // namespace dadav
