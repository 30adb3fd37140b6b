// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Move to Vault without its widgets: the wanted item becomes a collection item (the vault's insert,
// handed in, since this feature never links the vault) and then leaves its wishlist. The
// collection item made for a wanted item is remembered, so a retry after a failed delete only
// deletes again and never makes a second collection item.

#include "data/knife.h"
#include "data/wishlist_item.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;
class WishlistRepository;

inline const QString kMoveToVaultOffline = QStringLiteral("Connect to move this item to Vault.");

struct WishlistMoveOutcome {
    enum class Kind { Busy, Offline, Moved, Failed };
    Kind kind = Kind::Busy;
    QString vaultId; // Moved: the new collection item
    QString message; // Offline and Failed: the snack bar's text
};

class WishlistMoveToVault final {
public:
    using VaultInsert = std::function<QCoro::Task<Knife>(Knife)>;

    struct Hooks {
        std::function<bool()> isOnline;
        std::function<void()> vaultChanged; // after the insert succeeded
        std::function<void()> listsChanged; // after the delete succeeded
    };

    WishlistMoveToVault(std::shared_ptr<WishlistRepository> repository, VaultInsert insert,
                        std::shared_ptr<Haptics> haptics, Hooks hooks);

    [[nodiscard]] bool converting() const { return m_converting; }
    // The collection item already made for a wanted item, if any.
    [[nodiscard]] std::optional<QString> insertedFor(const QString& wishlistItemId) const;

    // After the member confirmed. A move stays converting: the screen is left for the new item.
    QCoro::Task<WishlistMoveOutcome> move(WishlistItem item);

private:
    std::shared_ptr<WishlistRepository> m_repository;
    VaultInsert m_insert;
    std::shared_ptr<Haptics> m_haptics;
    Hooks m_hooks;
    bool m_converting = false;
    QHash<QString, QString> m_inserted; // wanted item id -> collection item id
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace dadav
