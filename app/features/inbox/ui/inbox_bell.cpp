// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/ui/inbox_bell.h"

#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/theme/theme.h"
#include "features/inbox/inbox_repository.h"
#include "shared/icons.h"

#include <QLabel>

#include <algorithm>

namespace dadav {

namespace {

constexpr int kBellIcon = 24;
// This is also the badge's least width, and half of it is the corner radius, so a short count sits
// in a 16 by 16 circle.
constexpr int kBadgeHeight = 16;

} // namespace

QString inboxBellBadgeText(int count) {
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

InboxBell::InboxBell(ProviderContainer& container, QWidget* parent)
    : QToolButton(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("inboxBell"));
    setIcon(makeIcon(Icon::Bell, theme::color(theme::Role::Text), kBellIcon));
    setIconSize(QSize(kBellIcon, kBellIcon));
    setToolTip(QStringLiteral("Alerts"));
    theme::setVariant(*this, QStringLiteral("text"));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(40, 40);

    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("inboxBellBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(theme::monoFont(10, QFont::Bold, true));
    // Mouse events pass through to the button, so a press on the badge is a press on the bell.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setStyleSheet(
        QStringLiteral("background:%1;color:%2;border-radius:%3px;padding:0 4px;")
            .arg(theme::color(theme::Role::Accent).name(), theme::color(theme::Role::Background).name())
            .arg(kBadgeHeight / 2));
    m_badge->hide();

    // The router may be absent; a click then plays the feedback and goes nowhere.
    connect(this, &QToolButton::clicked, this, [this] {
        m_container.read(hapticsProvider)->selectionClick();
        if (const auto router = readOr(m_container, routerProvider, {}))
            router->go(QStringLiteral("/inbox"));
    });
    // The counts come from the network, so the window's first frame shows the bell without them.
    afterFirstFrame(container, this, [this] {
        // The listener ignores its arguments because render() reads the provider itself. Firing at
        // once draws a value that is already there without waiting for the next change.
        m_container.listen(this, inboxCountsProvider, [this](const auto&, const auto&) { render(); },
                           {.fireImmediately = true});
    });
}

void InboxBell::render() {
    // The previous counts stay while they reload; a failure with none shows no badge.
    const AsyncValue<InboxCounts> counts = m_container.read(inboxCountsProvider);
    // hasValue() is checked first, so the pointer is only followed when there are counts.
    m_count = counts.hasValue() ? counts.valueOrNull()->total() : 0;
    const QString text = inboxBellBadgeText(m_count);
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
    setAccessibleName(text.isEmpty() ? QStringLiteral("Alerts") : QStringLiteral("Alerts, %1").arg(text));
    // The badge's width depends on its text, so it is placed after the text is set.
    placeBadge();
}

// The badge is anchored to the top right corner, one pixel in. On a button 40 wide a badge of 16
// starts at 40 - 16 - 1 = 23, and a longer text widens it to the left.
void InboxBell::placeBadge() {
    m_badge->adjustSize();
    const int width = std::max(kBadgeHeight, m_badge->sizeHint().width());
    m_badge->setGeometry(this->width() - width - 1, 1, width, kBadgeHeight);
}

// The badge's position is computed from the button's width and no layout manages it, so each
// resize has to place it again.
void InboxBell::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    placeBadge();
}

} // namespace dadav
