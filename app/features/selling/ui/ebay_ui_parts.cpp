// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/ebay_ui_parts.h"

#include "core/api/api_exception.h"
#include "core/theme/theme.h"
#include "shared/accessible_buttons.h"

#include <QFontDatabase>
#include <QPushButton>

namespace dadav {

namespace {

// Builds the labels, badges and buttons that eBay widgets share, each with an object name to find
// it by and an accessible name. A tone becomes a theme colour in toneColour, and setEbayTone
// writes that colour into the label's style sheet; ebayLine takes the same path for its first
// tone. ebayFailureText stands apart and turns a stored exception into text.
QColor toneColour(EbayTone tone) {
    switch (tone) {
    case EbayTone::Muted:
        return theme::color(theme::Role::MutedText);
    case EbayTone::Success:
        return theme::color(theme::Role::Accent);
    case EbayTone::Warning:
        return theme::color(theme::Role::SecondAccent);
    case EbayTone::Error:
        return theme::color(theme::Role::Error);
    case EbayTone::Plain:
        break;
    }
    return theme::color(theme::Role::Text);
}

} // namespace

// Replaces the label's whole style sheet, so any other style set on the label this way is lost.
// The colour is written in as a fixed value, and a later theme change needs another call.
void setEbayTone(QLabel& label, EbayTone tone) {
    label.setStyleSheet(QStringLiteral("color: %1;").arg(toneColour(tone).name()));
}

QLabel* ebayLine(const QString& key, const QString& text, EbayTone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    // QLabel guesses at rich text by default; as plain text, tags in a message show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    setEbayTone(*label, tone);
    return label;
}

QLabel* ebayBadge(const QString& key, const QString& text, bool muted, QWidget* parent) {
    // Only the shown text is upper case; the accessible name keeps the caller's spelling.
    auto* badge = new QLabel(text.toUpper(), parent);
    badge->setObjectName(key);
    badge->setAccessibleName(text);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    badge->setFont(font);
    const QColor colour = muted ? theme::color(theme::Role::MutedText) : theme::color(theme::Role::Accent);
    // One colour serves twice: solid for the text, at 15 percent for the background. HexArgb keeps
    // the alpha, which the default name() drops, and without it the text would vanish into a solid
    // background.
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 8px;")
                             .arg(colour.name(), theme::withAlpha(colour, 0.15).name(QColor::HexArgb)));
    return badge;
}

QPushButton* ebayButton(const QString& key, const QString& text, const char* variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAccessibleName(accessibleWords(text));
    if (variant)
        theme::setVariant(*b, QString::fromLatin1(variant));
    return b;
}

// Rethrows the stored exception to learn its type. The pointer must hold an exception, as
// rethrowing a null one is undefined.
QString ebayFailureText(const std::exception_ptr& error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace dadav
