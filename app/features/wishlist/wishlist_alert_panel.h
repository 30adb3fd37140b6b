// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wanted item's price-alert panel without its widgets: the switch and the target field, saved
// through the web API. One request at a time; a failed switch goes back to where it was.

#include "data/wishlist_item.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;
class WishlistRepository;

inline const QString kAlertTargetInvalid = QStringLiteral("Enter a valid price from 0 to 1,000,000.");
inline const QString kAlertNotSaved = QStringLiteral("Couldn't save \u2014 try again.");

// The field's text for a stored target: empty for none, 150 for 150, 99.50 for 99.5.
[[nodiscard]] QString wishlistTargetText(const std::optional<double>& price);

class WishlistAlertPanel final : public QObject {
    Q_OBJECT
public:
    // `refresh` invalidates the item, its list's items and every item, after a save.
    WishlistAlertPanel(WishlistItem item, std::shared_ptr<WishlistRepository> repository,
                       std::shared_ptr<Haptics> haptics, std::function<void()> refresh,
                       QObject* parent = nullptr);

    QString targetText;
    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    // A newer copy of the item: only what changed in it replaces what the member sees.
    void update(const WishlistItem& item);
    QCoro::Task<void> saveTarget();
    QCoro::Task<void> toggle(bool value);

Q_SIGNALS:
    void changed();

private:
    void errorHaptic();

    WishlistItem m_item;
    std::shared_ptr<WishlistRepository> m_repository;
    std::shared_ptr<Haptics> m_haptics;
    std::function<void()> m_refresh;
    bool m_enabled = false;
    bool m_saving = false;
    std::optional<QString> m_error;
};

} // namespace dadav
