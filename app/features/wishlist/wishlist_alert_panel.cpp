// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_alert_panel.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_repository.h"

#include <QPointer>

#include <cmath>

namespace dadav {

// Turns a stored target price into field text and sends edits of the target or the switch to the
// repository as awaited requests. Both request coroutines share m_saving, so a call made while one
// is in flight returns without sending. Each emits changed() once with the saving state and again
// with the outcome. update() compares a newer item with the held copy, so an unsaved edit stays
// unless the stored value itself moved.
QString wishlistTargetText(const std::optional<double>& price) {
    if (!price)
        return {};
    // The size bound runs before the cast and keeps the value well inside qint64. 150.0 gives
    // "150"; 99.5 fails the trunc test and gives "99.50".
    if (std::trunc(*price) == *price && std::abs(*price) < 1e15)
        return QString::number(static_cast<qint64>(*price));
    return QString::number(*price, 'f', 2);
}

// targetText is declared first, so it reads item before the move into m_item; m_enabled is
// declared later and must read m_item instead.
WishlistAlertPanel::WishlistAlertPanel(WishlistItem item, std::shared_ptr<WishlistRepository> repository,
                                       std::shared_ptr<Haptics> haptics, std::function<void()> refresh,
                                       QObject* parent)
    : QObject(parent)
    , targetText(wishlistTargetText(item.targetPrice))
    , m_item(std::move(item))
    , m_repository(std::move(repository))
    , m_haptics(std::move(haptics))
    , m_refresh(std::move(refresh))
    , m_enabled(m_item.alertsEnabled) {}

void WishlistAlertPanel::errorHaptic() {
    if (m_haptics)
        runDetached(m_haptics->error(), QStringLiteral("wishlist alert"));
}

void WishlistAlertPanel::update(const WishlistItem& item) {
    if (item.targetPrice != m_item.targetPrice)
        targetText = wishlistTargetText(item.targetPrice);
    if (item.alertsEnabled != m_item.alertsEnabled)
        m_enabled = item.alertsEnabled;
    // Replaced only after both comparisons, which need the previous copy.
    m_item = item;
    Q_EMIT changed();
}

QCoro::Task<void> WishlistAlertPanel::saveTarget() {
    if (m_saving)
        co_return;
    const QString text = targetText.trimmed();
    std::optional<double> target;
    if (!text.isEmpty()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0 || value > 1'000'000) {
            errorHaptic();
            m_error = kAlertTargetInvalid;
            Q_EMIT changed();
            co_return;
        }
        target = value;
    }
    QPointer<WishlistAlertPanel> self(this);
    if (m_haptics)
        m_haptics->selectionClick();
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();
    bool failed = false;
    try {
        co_await m_repository->setAlertTarget(m_item.id.value_or(QString()), target);
    } catch (...) {
        logUiError(QStringLiteral("Save wishlist alert target failed"), std::current_exception());
        failed = true;
    }
    if (failed) {
        errorHaptic();
    } else {
        if (m_haptics)
            m_haptics->mediumImpact();
        if (m_refresh)
            m_refresh();
    }
    if (!self)
        co_return;
    if (failed)
        m_error = kAlertNotSaved;
    m_saving = false;
    Q_EMIT changed();
}

QCoro::Task<void> WishlistAlertPanel::toggle(bool value) {
    if (m_saving)
        co_return;
    QPointer<WishlistAlertPanel> self(this);
    // Kept for the rollback: from false, toggle(true) shows true while the request runs, and a
    // failure puts false back.
    const bool before = m_enabled;
    if (m_haptics)
        m_haptics->selectionClick();
    m_enabled = value;
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();
    bool failed = false;
    try {
        co_await m_repository->setAlertsEnabled(m_item.id.value_or(QString()), value);
    } catch (...) {
        logUiError(QStringLiteral("Toggle wishlist price alert failed"), std::current_exception());
        failed = true;
    }
    if (failed) {
        errorHaptic();
    } else {
        if (m_haptics)
            m_haptics->mediumImpact();
        if (m_refresh)
            m_refresh();
    }
    if (!self)
        co_return;
    if (failed) {
        m_enabled = before;
        m_error = kAlertNotSaved;
    }
    m_saving = false;
    Q_EMIT changed();
}

} // namespace dadav
