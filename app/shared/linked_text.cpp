// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/linked_text.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "shared/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <chrono>

namespace dadav {

namespace {

// Splits a text into plain runs and links, shows them in a rich-text label, and opens a link when
// it is activated. linkSpans() does the splitting, rebuild() turns the spans into markup, and
// openLink() checks the address before passing it on. The markup carries only link numbers, so
// rebuild() and linkAddresses() must count links in the same order. An address is offered to the
// in-app opener first and then to the URL opener.
constexpr qreal kBodyTextSize = 14;

// Group 1 and 2: a labelled link's label and address; group 3: a bare address. At each position
// the labelled form is tried first.
const QRegularExpression& linkPattern() {
    // Built once and shared. The bare form matches greedily and then gives back characters until
    // the last one is allowed at the end, so an address ending in "/x)." is linked up to "/x".
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(\[([^\]\r\n]{1,80})\]\((https?://[^\s)]+)\)|(https?://[^\s<>"]*[^\s<>".,;:!?)\]}]))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool onSite(const QString& address, const QString& siteHost) {
    const QString site = siteHost.toLower();
    // Without a site host no labelled link is accepted.
    if (site.isEmpty())
        return false;
    const QString host = QUrl(address).host().toLower();
    // The added dot restricts the match to real subdomains: for the site "a.test", "b.a.test"
    // passes and "ba.test" does not.
    return host == site || host.endsWith(u'.' + site);
}

QString buildSiteHost() {
    return QUrl(AppConfig::current().siteUrl).host();
}

// Plain text as rich text that keeps its spaces and line breaks.
QString htmlOf(const QString& plain) {
    // Escaping is enough here, because the white-space:pre-wrap style set in rebuild() preserves
    // the spaces and line breaks.
    return plain.toHtmlEscaped();
}

} // namespace

std::vector<LinkSpan> linkSpans(const QString& text, const QString& siteHost) {
    std::vector<LinkSpan> spans;
    QString plain;
    // Skipping an empty buffer means that neighbouring links get no empty run between them, and an
    // empty text yields no spans.
    const auto flushPlain = [&] {
        if (!plain.isEmpty())
            spans.push_back({plain, std::nullopt});
        plain.clear();
    };
    qsizetype at = 0;
    QRegularExpressionMatchIterator matches = linkPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        plain += text.mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
        // Group 3 is set only for a bare address, so it tells the two forms apart.
        if (match.hasCaptured(3)) {
            flushPlain();
            spans.push_back({match.captured(3), match.captured(3)});
        } else if (onSite(match.captured(2), siteHost)) {
            flushPlain();
            spans.push_back({match.captured(1), match.captured(2)});
        } else {
            // A refused labelled link joins the plain buffer, so it merges with the text on both
            // sides into one run. The scan has already passed it, so the address inside is not
            // matched as a bare one.
            plain += match.captured(0);
        }
    }
    plain += text.mid(at);
    flushPlain();
    return spans;
}

LinkifiedText::LinkifiedText(QString text, LinkifiedTextOptions options, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_options(std::move(options)) {
    if (m_options.siteHost.isEmpty())
        m_options.siteHost = buildSiteHost();
    m_style = m_options.style.value_or(
        LinkifiedTextStyle{.font = theme::uiFont(kBodyTextSize), .color = theme::color(theme::Role::Text)});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("linkifiedTextBody"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    // Makes the label emit linkActivated instead of opening the address itself, so that openLink()
    // decides.
    m_label->setOpenExternalLinks(false);
    // Selectable with the usual copy menu; links reachable by mouse and by Tab, opened with Enter.
    m_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_label->setFont(m_style.font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, m_style.color);
    palette.setColor(QPalette::Link, theme::color(theme::Role::Accent));
    m_label->setPalette(palette);
    layout->addWidget(m_label);
    setFocusProxy(m_label);
    connect(m_label, &QLabel::linkActivated, this, [this](const QString& href) {
        bool ok = false;
        // The href is the link's number written by rebuild(); anything that is not a valid index
        // is ignored.
        const qsizetype index = href.toLongLong(&ok);
        const QStringList addresses = linkAddresses();
        if (ok && index >= 0 && index < addresses.size())
            openLink(addresses[index]);
    });
    // Comes last, as it needs the label, the style and the site host.
    rebuild();
}

void LinkifiedText::setText(QString text) {
    if (text == m_text)
        return;
    m_text = std::move(text);
    rebuild();
}

QStringList LinkifiedText::linkAddresses() const {
    QStringList out;
    // Plain spans are skipped just as rebuild() skips them when numbering: for plain, link, plain,
    // link the hrefs are 0 and 1, matching the indexes here.
    for (const LinkSpan& span : m_spans) {
        if (span.address)
            out << *span.address;
    }
    return out;
}

void LinkifiedText::rebuild() {
    m_spans = linkSpans(m_text, m_options.siteHost);
    const QString accent = theme::color(theme::Role::Accent).name();
    // Links are named by their position, so no address text ever becomes part of the markup's
    // structure; the address is looked up again when one is activated.
    QString html = QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1%;\">")
                       .arg(qRound(m_style.lineHeight * 100));
    int link = 0;
    for (const LinkSpan& span : m_spans) {
        if (!span.address) {
            html += htmlOf(span.text);
            continue;
        }
        // All three values go into a single arg() call, which substitutes them in one pass; with
        // chained calls, a "%2" in a link's text would be taken for a placeholder.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%3</a>")
                    .arg(QString::number(link++), accent, htmlOf(span.text));
    }
    html += QStringLiteral("</p>");
    m_label->setText(html);
    setAccessibleName(m_text);
}

void LinkifiedText::openLink(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // Checked here because the method is public and can be given any string.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return;
    if (m_options.haptics)
        m_options.haptics->selectionClick();
    // An address taken inside the app ends here; otherwise, or when no in-app opener is set, the
    // URL opener gets it.
    if (m_options.openInside && m_options.openInside(url))
        return;
    if (!m_options.opener)
        return;
    // The arguments live in the coroutine's frame, so they outlast the suspension. The widget may
    // be destroyed meanwhile; the QPointer is then null and no message is shown.
    runDetached(
        [](QPointer<LinkifiedText> self, UrlOpener opener, QUrl target) -> QCoro::Task<void> {
            bool failed = false;
            try {
                QCoro::Task<bool> opening = opener(target);
                // An opener that answers false did nothing on purpose: nothing to say.
                (void)co_await std::move(opening);
            } catch (...) {
                failed = true;
            }
            if (failed && self)
                showSnackBar(self,
                             SnackBarRequest{.text = kCouldNotOpenLink, .duration = std::chrono::seconds(4)});
        }(QPointer<LinkifiedText>(this), m_options.opener, url),
        QStringLiteral("Open link"));
}

} // namespace dadav
