// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/ui/newsletter_preview.h"

#include "core/theme/theme.h"
#include "features/admin/newsletter/newsletter_preview_blocks.h"
#include "features/admin/ui/admin_dialog.h"
#include "shared/chip.h"
#include "shared/modal_overlay.h"
#include "shared/offline_image.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Draws a newsletter draft as a mock e-mail card out of Qt widgets and opens it in an admin
// dialog. The constructor builds the frame, header and footer once, and the body HTML is parsed
// once into m_blocks. addBlocks() then moves m_shown forward in batches, posting itself to the
// event loop until the list is used up. setMobileWidth() may run between two batches: it resizes
// the images already on the card, while later batches read m_mobile for theirs.
constexpr int kImageHeight = 220;
// Three times kImageHeight, so an image is decoded at three times the width of its box.
constexpr int kImageDecodeHeight = 660;
constexpr QRgb kCardBackground = 0x12141A;
constexpr QRgb kCardBorder = 0x272C38;
constexpr QRgb kAccent = 0x00E5FF;
constexpr QRgb kFooterGrey = 0x8A909C;
constexpr QRgb kBodyText = 0xE6E8EE;

// QColor(QRgb) ignores the alpha byte, so the constants above can leave it out: 0x12141A gives
// "#12141a", opaque.
QString colour(QRgb rgb) {
    return QColor(rgb).name();
}

// Styled runs as rich text of our own making: every piece of the body's text is escaped, so no
// mark-up of the draft ever reaches the label.
QString richRuns(const std::vector<NewsletterRun>& runs) {
    QString out;
    for (const NewsletterRun& run : runs) {
        // Escaping has to come before the line breaks go in, or the <br> tags would be escaped
        // too. "a<b", a newline and "c" become "a&lt;b<br>c".
        QString piece = run.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
        // The tags nest from the inside out: a run with all three styles becomes
        // <u><i><b>text</b></i></u>.
        if (run.bold)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (run.italic)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.underline)
            piece = QStringLiteral("<u>") + piece + QStringLiteral("</u>");
        out += piece;
    }
    // Rich text would otherwise collapse repeated spaces; pre-wrap keeps them and still lets long
    // lines wrap.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + out + QStringLiteral("</span>");
}

// Plain text format keeps Qt from detecting mark-up, so tags in an alt text or a domain show as
// typed.
QLabel* cardLabel(const QString& text, int size, QRgb rgb, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(theme::uiFont(size, bold ? QFont::Bold : QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour(rgb)));
    return label;
}

QWidget* imageBlock(ProviderContainer& container, const NewsletterBlock& block, int width, QWidget* parent) {
    OfflineImageOptions options;
    options.url = block.url;
    options.height = kImageHeight;
    options.width = width;
    options.fit = BoxFit::Contain;
    // The multiplication comes first so the integer division loses nothing: a 520 px box gives 660
    // * 520 / 220 = 1560, a 300 px box gives 900. Dividing 520 by 220 first would cut it to 2.
    options.decodeWidth = kImageDecodeHeight * width / kImageHeight;
    const QString fallback = block.alt.isEmpty() ? QStringLiteral("Image unavailable") : block.alt;
    // The fallback is captured by value because the builder can run after this function has
    // returned.
    options.errorBuilder = [fallback] { return cardLabel(fallback, 13, kFooterGrey, nullptr); };
    auto* image = new OfflineImage(container, std::move(options), parent);
    image->setAccessibleName(block.alt);
    return image;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colour(kCardBorder)));
    return line;
}

} // namespace

// The content is only read here: the labels take their text from it and m_blocks keeps the parsed
// body, so a changed draft needs a new preview.
NewsletterPreview::NewsletterPreview(ProviderContainer& container, NewsletterPreviewContent content,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("newsletterPreview"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(theme::spacing::md);
    auto* title = new QLabel(QStringLiteral("Newsletter preview"), this);
    theme::setVariant(*title, QStringLiteral("title"));
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("newsletterPreviewScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, theme::spacing::sm, 0);
    column->setSpacing(theme::spacing::sm);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(theme::spacing::xs);
    m_desktop = new Chip(QStringLiteral("Desktop width"), QStringLiteral("newsletterPreviewDesktop"), page);
    m_mobileChip = new Chip(QStringLiteral("Mobile width"), QStringLiteral("newsletterPreviewMobile"), page);
    for (QPushButton* chip : {m_desktop, m_mobileChip}) {
        chip->setCheckable(true);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    // A click toggles a checkable button before clicked() is emitted, so clicking the chosen chip
    // would untick it. setMobileWidth() sets both chips again, which keeps exactly one checked.
    connect(m_desktop, &QPushButton::clicked, this, [this] { setMobileWidth(false); });
    connect(m_mobileChip, &QPushButton::clicked, this, [this] { setMobileWidth(true); });
    column->addLayout(chips);

    auto* note = new QLabel(
        QStringLiteral("Content preview. Send a test email to check final rendering in your email app."),
        page);
    note->setWordWrap(true);
    theme::setVariant(*note, QStringLiteral("muted"));
    column->addWidget(note);
    auto* subject = new QLabel(QStringLiteral("Subject: ") + content.subject, page);
    subject->setObjectName(QStringLiteral("newsletterPreviewSubject"));
    subject->setTextFormat(Qt::PlainText);
    subject->setWordWrap(true);
    column->addWidget(subject);
    // The test is for empty, not blank: a preheader of three spaces still gets its line.
    if (!content.preheader.isEmpty()) {
        auto* inbox = new QLabel(QStringLiteral("Inbox preview: ") + content.preheader, page);
        inbox->setObjectName(QStringLiteral("newsletterPreviewInbox"));
        inbox->setTextFormat(Qt::PlainText);
        inbox->setWordWrap(true);
        theme::setVariant(*inbox, QStringLiteral("muted"));
        column->addWidget(inbox);
    }

    m_card = new QFrame(page);
    m_card->setObjectName(QStringLiteral("newsletterPreviewCard"));
    // The border rule is tied to the card's object name, so the labels and frames inside do not
    // inherit it. The second rule colours just the labels that addBlocks() marks with the
    // newsletterBody property.
    m_card->setStyleSheet(
        QStringLiteral("QFrame#newsletterPreviewCard { background: %1; border: 1px solid %2; "
                       "border-radius: 14px; } "
                       "QLabel[newsletterBody=\"true\"] { color: %3; background: transparent; }")
            .arg(colour(kCardBackground), colour(kCardBorder), colour(kBodyText)));
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(20, 20, 20, 20);
    card->setSpacing(0);
    QLabel* brand = cardLabel(newsletterPreviewBrand(content.operational), 12, kAccent, m_card, true);
    brand->setObjectName(QStringLiteral("newsletterPreviewBrand"));
    card->addWidget(brand);
    card->addSpacing(theme::spacing::md);
    m_blocks = newsletterPreviewBlocks(content.bodyHtml);
    // The body has a layout of its own between brand and footer, so batches that arrive after the
    // footer was added still land above it.
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    card->addLayout(m_body);
    card->addSpacing(theme::spacing::md);
    card->addWidget(divider(m_card));
    card->addSpacing(theme::spacing::md);
    QLabel* footer =
        cardLabel(newsletterPreviewFooter(content.operational, content.siteDomain), 11, kFooterGrey, m_card);
    footer->setObjectName(QStringLiteral("newsletterPreviewFooter"));
    card->addWidget(footer);
    column->addWidget(m_card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("newsletterPreviewClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoDefault(false);
    theme::setVariant(*close, QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, [this] {
        // The dialog is looked up at the click; when there is none, the button does nothing.
        if (ModalOverlay* dialog = ModalOverlay::of(this))
            dialog->dismiss();
    });
    row->addWidget(close);
    outer->addLayout(row);
    setMinimumHeight(560);
    // Needs the chips and the card, so it comes after both are built. It runs before the first
    // batch so that the card already has its width.
    setMobileWidth(false);
    addBlocks(kFirstBlocks);
}

// Appends up to count further blocks, starting at m_shown. With 100 blocks the constructor's call
// shows 24, the next turn brings 88 and the last one 100. The timer is bound to this widget, so a
// preview destroyed between batches gets no further call.
void NewsletterPreview::addBlocks(std::size_t count) {
    ProviderContainer& container = m_container;
    QVBoxLayout* card = m_body;
    // The 40 is the card's 20 px margin on both sides: 520 px for images at desktop width, 300 at
    // mobile width. setMobileWidth() uses the same sum, so the two must change together.
    const int inner = (m_mobile ? kMobileCardWidth : kCardWidth) - 40;
    const std::size_t last = std::min(m_blocks.size(), m_shown + count);
    for (; m_shown < last; ++m_shown) {
        const NewsletterBlock& block = m_blocks[m_shown];
        const int index = static_cast<int>(m_shown);
        QWidget* shown = nullptr;
        // Each kind has to set shown, which is dereferenced after the switch; a new kind needs its
        // own case here.
        switch (block.kind) {
        case NewsletterBlock::Kind::Text:
        case NewsletterBlock::Kind::Paragraph: {
            auto* text = new QLabel(richRuns(block.runs), m_card);
            text->setTextFormat(Qt::RichText);
            text->setWordWrap(true);
            // The text can be selected and copied, but the flags leave out link access, so nothing
            // in it can be followed.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setOpenExternalLinks(false);
            text->setFont(
                theme::uiFont(block.heading ? 22 : 15, block.heading ? QFont::Bold : QFont::Normal));
            // One rule on the card colours every paragraph: a style sheet per label costs too much on a long
            // body.
            text->setProperty("newsletterBody", true);
            card->addWidget(text);
            // Loose text gets no gap below it, a paragraph gets 12 px.
            if (block.kind == NewsletterBlock::Kind::Paragraph)
                card->addSpacing(12);
            shown = text;
            break;
        }
        case NewsletterBlock::Kind::Image:
            card->addSpacing(10);
            shown = imageBlock(container, block, inner, m_card);
            card->addWidget(shown, 0, Qt::AlignHCenter);
            card->addSpacing(10);
            break;
        case NewsletterBlock::Kind::Divider:
            shown = divider(m_card);
            card->addSpacing(theme::spacing::sm);
            card->addWidget(shown);
            card->addSpacing(theme::spacing::sm);
            break;
        }
        // Names count from 0 in body order across kinds, so a divider or an image takes up a
        // number too.
        shown->setObjectName(QStringLiteral("newsletterPreviewBlock%1").arg(index));
    }
    // A long body comes in over the next turns, so the first frame shows without waiting for it.
    if (m_shown < m_blocks.size())
        QTimer::singleShot(0, this, [this] { addBlocks(kLaterBlocks); });
}

// Safe to repeat with the same value. Only widths change: images keep their height and the decode
// width they were built with.
void NewsletterPreview::setMobileWidth(bool mobile) {
    m_mobile = mobile;
    m_desktop->setChecked(!mobile);
    m_mobileChip->setChecked(mobile);
    m_card->setFixedWidth(mobile ? kMobileCardWidth : kCardWidth);
    // Images keep their box inside the narrower card.
    const int inner = (mobile ? kMobileCardWidth : kCardWidth) - 40;
    for (OfflineImage* image : m_card->findChildren<OfflineImage*>())
        image->setFixedWidth(inner);
}

QCoro::Task<void> showNewsletterPreview(QWidget* context, ProviderContainer& container,
                                        NewsletterPreviewContent content) {
    // The builder holds its own copy of the content, but the container only by reference, so the
    // container has to outlive the dialog. The dialog's result is dropped because the preview has
    // nothing to report.
    AdminFormBuilder form = [&container, content](QWidget* parent) -> QWidget* {
        return new NewsletterPreview(container, content, parent);
    };
    (void)co_await showNativeAdminDialog(std::move(form), context, container, true,
                                         NewsletterPreview::kWidth);
}

} // namespace dadav
