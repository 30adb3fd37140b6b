// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_move_to_vault.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "features/wishlist/wishlist_repository.h"

namespace dadav {

// Moves a wanted item in two steps: the handed-in insert makes the collection item, then the
// repository deletes the wanted one. m_converting admits one move at a time, and m_inserted
// carries the new id from a failed attempt to its retry. The object can be destroyed while a call
// is pending, so the coroutine keeps a weak pointer to m_alive in its own frame and checks it
// after waiting, before it touches a member again.
WishlistMoveToVault::WishlistMoveToVault(std::shared_ptr<WishlistRepository> repository, VaultInsert insert,
                                         std::shared_ptr<Haptics> haptics, Hooks hooks)
    : m_repository(std::move(repository))
    , m_insert(std::move(insert))
    , m_haptics(std::move(haptics))
    , m_hooks(std::move(hooks)) {}

std::optional<QString> WishlistMoveToVault::insertedFor(const QString& wishlistItemId) const {
    const auto found = m_inserted.constFind(wishlistItemId);
    if (found == m_inserted.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<WishlistMoveOutcome> WishlistMoveToVault::move(WishlistItem item) {
    using Kind = WishlistMoveOutcome::Kind;
    // The default outcome is Busy, so a call during a move or after a finished one changes
    // nothing.
    if (m_converting)
        co_return WishlistMoveOutcome{};
    if (m_hooks.isOnline && !m_hooks.isOnline()) {
        if (m_haptics)
            runDetached(m_haptics->error(), QStringLiteral("move to vault"));
        co_return WishlistMoveOutcome{.kind = Kind::Offline, .message = kMoveToVaultOffline};
    }
    const std::weak_ptr<bool> alive = m_alive;
    const QString itemId = item.id.value_or(QString());
    m_converting = true;
    if (m_haptics)
        m_haptics->heavyImpact();
    std::exception_ptr failure;
    QString vaultId;
    try {
        if (const std::optional<QString> made = insertedFor(itemId)) {
            vaultId = *made;
        } else {
            const Knife knife = item.toKnife();
            const Knife inserted = co_await m_insert(knife);
            vaultId = inserted.id;
            if (alive.expired())
                co_return WishlistMoveOutcome{};
            // Stored before the delete starts: if that throws, the next move for this id finds the
            // entry and skips the insert.
            m_inserted.insert(itemId, vaultId);
            if (m_hooks.vaultChanged)
                m_hooks.vaultChanged();
        }
        co_await m_repository->deleteItem(itemId);
    } catch (...) {
        // Only kept here, because logging, haptics and the flag may be used only after the check
        // that the object still exists.
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return WishlistMoveOutcome{};
    if (failure) {
        logUiError(QStringLiteral("Move to Vault failed"), failure);
        if (m_haptics)
            runDetached(m_haptics->error(), QStringLiteral("move to vault"));
        // Cleared on failure alone, which is what lets the member try again.
        m_converting = false;
        co_return WishlistMoveOutcome{.kind = Kind::Failed,
                                      .message = QStringLiteral("Move failed: ") + failureText(failure)};
    }
    if (m_hooks.listsChanged)
        m_hooks.listsChanged();
    co_return WishlistMoveOutcome{.kind = Kind::Moved, .vaultId = vaultId};
}

} // namespace dadav
