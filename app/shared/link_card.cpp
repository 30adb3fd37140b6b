// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/link_card.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "shared/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lays out a tappable card with a title, a subtitle, an action label and a chevron, and opens its
// link on a tap. The constructor builds the row and registers open() as the tap handler. open()
// then starts the URL opener as a detached coroutine, so the tap returns without waiting for the
// result.
QLabel* label(const QString& text, const QFont& font, theme::Role role, QWidget* parent) {
    auto* out = new QLabel(text, parent);
    out->setFont(font);
    QPalette p = out->palette();
    p.setColor(QPalette::WindowText, theme::color(role));
    out->setPalette(p);
    return out;
}

} // namespace

LinkCard::LinkCard(Content content, std::shared_ptr<Haptics> haptics, QWidget* parent, UrlOpener opener)
    : GlassPanel(Options{.margin = theme::spacing::lg}, parent)
    , m_content(std::move(content))
    , m_haptics(std::move(haptics))
    , m_opener(std::move(opener)) {
    // From here on the texts are read from m_content, because the parameter was moved into it.
    setAccessibleName(m_content.title);
    setAccessibleDescription(m_content.subtitle);
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::md);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xs);
    QLabel* title = label(m_content.title, theme::uiFont(14.5, QFont::Bold), theme::Role::Text, body);
    title->setObjectName(QStringLiteral("linkCardTitle"));
    QLabel* subtitle = label(m_content.subtitle, theme::uiFont(12.5), theme::Role::MutedText, body);
    subtitle->setObjectName(QStringLiteral("linkCardSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The stretch gives the texts all spare width and keeps the action and chevron at the right
    // edge.
    row->addLayout(texts, 1);
    QLabel* action = label(m_content.actionLabel, theme::spaced(theme::monoFont(10, QFont::Bold), 1),
                           theme::Role::Accent, body);
    row->addWidget(action, 0, Qt::AlignVCenter);
    auto* chevron = new QLabel(body);
    chevron->setPixmap(makeIcon(Icon::ChevronRight, theme::color(theme::Role::Accent), 18).pixmap(18, 18));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // The whole card is the tap target; its labels pass taps through.
    for (QLabel* each : {title, subtitle, action, chevron})
        each->setAttribute(Qt::WA_TransparentForMouseEvents);
    setChild(body);
    setTapHandler([this] { open(); });
}

void LinkCard::open() {
    // Haptics are optional, and the click is played even when there is no opener.
    if (m_haptics)
        m_haptics->selectionClick();
    if (!m_opener)
        return;
    // The opener and link are passed as parameters, which are copied into the coroutine's frame.
    // Captures would belong to the temporary lambda and be gone after the first suspension. As the
    // card itself is not used, it may be destroyed while the link is opening.
    runDetached(
        [](UrlOpener opener, QUrl link) -> QCoro::Task<void> {
            // Covers both an opener that throws when called and one whose task fails while
            // awaited.
            try {
                QCoro::Task<bool> opening = opener(link);
                (void)co_await std::move(opening);
            } catch (...) {
                // A link that did not open shows nothing here.
            }
        }(m_opener, m_content.link),
        QStringLiteral("Open link"));
}

} // namespace dadav
