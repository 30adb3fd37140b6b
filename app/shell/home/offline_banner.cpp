// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/home/offline_banner.h"

#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// A dark amber ground: the amber accent's warning, quiet enough to sit above every page.
const QColor kBannerGround(0x4A, 0x35, 0x12);
// Sizes both the icon's label and its pixmap, so the two must stay equal for the icon to fill its
// place.
constexpr int kBannerIconSize = 20;

// Makes the status label (strong: 14, medium weight, full opacity) and the detail lines (13,
// normal weight, 0.82 opacity). The key becomes the object name, by which tests find the label.
QLabel* bannerText(QWidget* parent, const QString& key, bool strong) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(theme::uiFont(strong ? 14 : 13, strong ? QFont::Medium : QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::color(theme::Role::Text, strong ? 1.0 : 0.82));
    label->setPalette(palette);
    return label;
}

} // namespace

OfflineBanner::OfflineBanner(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("offlineBanner"));
    setAccessibleName(QStringLiteral("Offline status"));
    // Maximum caps the height at the size hint, so the strip never takes spare height from the
    // content beside it in a layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, theme::spacing::sm);
    row->setSpacing(theme::spacing::md);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("offlineBannerIcon"));
    m_icon->setFixedSize(kBannerIconSize, kBannerIconSize);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(theme::spacing::xxs);
    m_status = bannerText(this, QStringLiteral("offlineBannerStatus"), true);
    texts->addWidget(m_status);
    // Starts empty; render() adds line labels as views need them.
    m_lines = new QVBoxLayout();
    m_lines->setSpacing(theme::spacing::xxs);
    texts->addLayout(m_lines);
    texts->setAlignment(Qt::AlignVCenter);
    // The only stretch in the row: the texts take the spare width and keep the buttons at the far
    // end.
    row->addLayout(texts, 1);

    m_review = new QPushButton(QStringLiteral("Review"), this);
    m_review->setObjectName(QStringLiteral("offlineBannerReview"));
    m_review->setAccessibleName(QStringLiteral("Review"));
    theme::setVariant(*m_review, QStringLiteral("text"));
    row->addWidget(m_review, 0, Qt::AlignVCenter);

    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setObjectName(QStringLiteral("offlineBannerRetry"));
    theme::setVariant(*m_retry, QStringLiteral("outlined"));
    row->addWidget(m_retry, 0, Qt::AlignVCenter);

    // The clicks are passed on as signals and change nothing here; the banner looks different only
    // after the next render().
    connect(m_review, &QPushButton::clicked, this, &OfflineBanner::reviewRequested);
    connect(m_retry, &QPushButton::clicked, this, &OfflineBanner::retryRequested);
    render({});
}

// Sets every part from the view alone, so it can be called for each change, in whatever state the
// last one left the labels and buttons.
void OfflineBanner::render(const OfflineBannerView& view) {
    // The empty optional differs from both true and false, so the first render always draws the
    // icon. Later ones redraw it only when the offline flag flips.
    if (m_offlineIcon != view.offline) {
        m_offlineIcon = view.offline;
        m_icon->setPixmap(iconPixmap(view.offline ? Icon::CloudOff : Icon::Clock,
                                     theme::color(theme::Role::SecondAccent), kBannerIconSize,
                                     devicePixelRatioF()));
        m_icon->setAccessibleName(view.offline ? QStringLiteral("Offline")
                                               : QStringLiteral("Waiting to sync"));
    }
    m_status->setVisible(view.statusLine.has_value());
    m_status->setText(view.statusLine.value_or(QString()));

    // Labels are added but not removed. Views of 2, 1 and 3 lines make two labels, then hide the
    // second, then show it again and add a third, named "offlineBannerLine2" as the number is the
    // count before adding.
    while (m_lineLabels.size() < static_cast<std::size_t>(view.lines.size())) {
        auto* label = bannerText(this, QStringLiteral("offlineBannerLine%1").arg(m_lineLabels.size()), false);
        m_lines->addWidget(label);
        m_lineLabels.push_back(label);
    }
    for (std::size_t i = 0; i < m_lineLabels.size(); ++i) {
        const bool used = i < static_cast<std::size_t>(view.lines.size());
        m_lineLabels[i]->setVisible(used);
        // Unused labels are cleared as well as hidden, so no text of an earlier view lingers in
        // them.
        m_lineLabels[i]->setText(used ? view.lines[static_cast<qsizetype>(i)] : QString());
    }

    m_review->setVisible(view.review);
    m_retry->setVisible(view.retry);
    // Disabled while a sync runs, so that a second click cannot ask for another one.
    m_retry->setEnabled(!view.syncing);
    m_retry->setText(view.syncing ? QStringLiteral("Syncing…") : QStringLiteral("Retry"));
    m_retry->setAccessibleName(m_retry->text());
}

// Paints the whole strip without calling QFrame, so no frame is drawn. The line lies inside the
// widget, since QRect's bottom is its last row: at a height of 48 it is drawn at y = 47.
void OfflineBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBannerGround);
    painter.setPen(theme::color(theme::Role::SecondAccent, 0.35));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}

} // namespace dadav
