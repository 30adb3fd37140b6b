// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/hardness/ui/tested_hardness_card.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/hardness/hardness_card_content.h"
#include "shared/accessible_buttons.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kSmallBadge = 16;
constexpr int kBadge = 24;
constexpr qreal kLineText = 14;
constexpr qreal kSmallText = 12;

const QString kBadgeResource = QStringLiteral(":/assets/credits/hardness_tester.svg");

QCoro::Task<void> openCreditAddress(QPointer<QWidget> card, UrlOpener opener, QUrl url) {
    bool opened = false;
    try {
        opened = opener && co_await opener(url);
    } catch (...) {
        opened = false;
    }
    if (!opened && card && card->isVisible())
        showSnackBar(card,
                     SnackBarRequest{.text = kCouldNotOpenBrowser, .duration = std::chrono::seconds(4)});
}

QLabel* wrappingLabel(const QString& text, qreal size, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setFont(theme::uiFont(size));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

HardnessTesterBadge::HardnessTesterBadge(bool small, const QString& serviceName, QWidget* parent)
    : QAbstractButton(parent)
    , m_side(small ? kSmallBadge : kBadge) {
    setFixedSize(m_side, m_side);
    setCursor(Qt::PointingHandCursor);
    // The credit line beside it is the keyboard's way to the same page.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(serviceName.isEmpty() ? QStringLiteral("Hardness tested by an outside service")
                                            : QStringLiteral("Hardness tested by ") + serviceName);
}

QSize HardnessTesterBadge::sizeHint() const {
    return {m_side, m_side};
}

void HardnessTesterBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    QSvgRenderer renderer(kBadgeResource);
    renderer.render(&painter, QRectF(rect()));
}

TestedHardnessCard::TestedHardnessCard(std::optional<Json> reply, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_reply(std::move(reply))
    , m_compact(compact) {
    setObjectName(QStringLiteral("testedHardnessCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void TestedHardnessCard::setReply(std::optional<Json> reply) {
    if (reply == m_reply)
        return;
    m_reply = std::move(reply);
    rebuild();
}

void TestedHardnessCard::rebuild() {
    const HardnessCardContent content = hardnessCardContent(m_reply, m_makersExpanded);
    if (m_body) {
        // Later, since the toggle that asked for this may be inside it; out of the card at once.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
        m_body = nullptr;
    }
    m_shown = content.shown;
    m_creditUrl = content.creditUrl;
    m_creditName = content.creditName;
    if (parentWidget())
        setVisible(m_shown);
    if (!m_shown)
        return;

    QWidget* body = nullptr;
    QVBoxLayout* column = nullptr;
    if (m_compact) {
        body = new QWidget(this);
        column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::xs);
        buildCompact(*column, content);
    } else {
        auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, this);
        auto* inside = new QWidget;
        column = new QVBoxLayout(inside);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::xs);
        buildFull(*column, content);
        panel->setChild(inside);
        body = panel;
    }
    m_body = body;
    layout()->addWidget(body);
}

QWidget* TestedHardnessCard::valueLine(const QString& text, bool small, const QString& key) {
    auto* line = new QWidget;
    line->setObjectName(key);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::sm);
    auto* badge = new HardnessTesterBadge(small, m_creditName, line);
    badge->setObjectName(QStringLiteral("hardnessBadge"));
    connect(badge, &QAbstractButton::clicked, this, [this] { openCredit(); });
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* label = wrappingLabel(text, small || m_compact ? kSmallText : kLineText, line);
    label->setObjectName(key + QStringLiteral("Text"));
    row->addWidget(label, 1);
    return line;
}

QWidget* TestedHardnessCard::creditLine(const HardnessCardContent& content) {
    auto* credit = new QPushButton(QStringLiteral("Tested by ") + content.creditName + QStringLiteral(" ↗"));
    credit->setObjectName(QStringLiteral("hardnessCredit"));
    credit->setAccessibleName(QStringLiteral("Tested by ") + content.creditName);
    theme::setVariant(*credit, QStringLiteral("text"));
    credit->setFont(theme::uiFont(kSmallText));
    credit->setCursor(Qt::PointingHandCursor);
    credit->setStyleSheet(
        QStringLiteral("QPushButton { padding: 2px 0; text-align: left; font-size: 12px; }"));
    credit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(credit, &QPushButton::clicked, this, [this] { openCredit(); });
    return credit;
}

QWidget* TestedHardnessCard::mutedLine(const QString& text, const QString& key) {
    auto* label = wrappingLabel(text, kSmallText, nullptr);
    label->setObjectName(key);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

void TestedHardnessCard::buildCompact(QVBoxLayout& column, const HardnessCardContent& content) {
    column.addWidget(valueLine(content.compactLine, true, QStringLiteral("hardnessCompactLine")));
    column.addWidget(creditLine(content), 0, Qt::AlignLeft);
    for (const QString& note : content.compactNotes)
        column.addWidget(mutedLine(note, QStringLiteral("hardnessNote")));
}

void TestedHardnessCard::buildFull(QVBoxLayout& column, const HardnessCardContent& content) {
    auto* caption = new SectionLabel(content.caption, theme::color(theme::Role::Accent));
    caption->setObjectName(QStringLiteral("hardnessCaption"));
    column.addWidget(caption);
    column.addSpacing(theme::spacing::xs);
    if (content.summary)
        column.addWidget(valueLine(*content.summary, false, QStringLiteral("hardnessSummary")));
    for (const QString& maker : content.makers)
        column.addWidget(valueLine(maker, true, QStringLiteral("hardnessMaker")));
    if (content.toggle) {
        auto* toggle = new QPushButton(*content.toggle);
        toggle->setObjectName(QStringLiteral("hardnessMakersToggle"));
        toggle->setAccessibleName(accessibleWords(*content.toggle));
        theme::setVariant(*toggle, QStringLiteral("text"));
        toggle->setFont(theme::uiFont(kSmallText));
        toggle->setStyleSheet(
            QStringLiteral("QPushButton { padding: 2px 0; text-align: left; font-size: 12px; }"));
        toggle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(toggle, &QPushButton::clicked, this, [this] {
            m_makersExpanded = !m_makersExpanded;
            rebuild();
        });
        column.addWidget(toggle, 0, Qt::AlignLeft);
    }
    for (const HardnessMatchLines& match : content.matches) {
        column.addWidget(valueLine(match.line, false, QStringLiteral("hardnessMatch")));
        for (const QString& note : match.notes)
            column.addWidget(mutedLine(note, QStringLiteral("hardnessNote")));
        column.addSpacing(theme::spacing::xs);
    }
    column.addSpacing(theme::spacing::xs);
    column.addWidget(creditLine(content), 0, Qt::AlignLeft);
}

void TestedHardnessCard::openCredit() {
    if (m_creditUrl.isValid())
        runDetached(openCreditAddress(this, m_opener, m_creditUrl), QStringLiteral("Open hardness credit"));
}

} // namespace dadav
