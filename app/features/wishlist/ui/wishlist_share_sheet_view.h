// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The share sheet of one of the member's wishlists: renders WishlistShareController's state and
// forwards input.

#include "features/wishlist/wishlist_records.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class WishlistShareController;

// Keys: "wishlistShareSheet", "wishlistShareTitle", "wishlistSharePill", "wishlistShareNote",
// "wishlistShareToggle", "wishlistShareLink", "wishlistShareCopy", "wishlistShareSearch",
// "wishlistShareFound" (rows "wishlistShareFound-<id>"), "wishlistShareCount", and per recipient
// "wishlistShareRecipient-<id>" with "wishlistShareRemove-<id>".
class WishlistShareSheet final : public QWidget {
    Q_OBJECT
public:
    WishlistShareSheet(ProviderContainer& container, const Wishlist& list, QWidget* parent = nullptr);
    ~WishlistShareSheet() override;

    [[nodiscard]] WishlistShareController& controller() const { return *m_controller; }

private:
    void render();

    ProviderContainer& m_container;
    WishlistShareController* m_controller = nullptr;
    QLabel* m_pill = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_linkBox = nullptr;
    QLabel* m_link = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_found = nullptr;
    QVBoxLayout* m_foundRows = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_recipients = nullptr;
};

// Opens the share sheet over the window of `context`; completes when it closes.
QCoro::Task<void> showWishlistShareSheet(QWidget* context, ProviderContainer& container, Wishlist list);

} // namespace dadav
