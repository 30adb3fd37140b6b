// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/wishlist_item.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace dadav {

class DetailPager;
class Haptics;
class ProviderContainer;
class ProviderSubscription;
class WishlistMoveToVault;

struct WishlistItemDetailInputs {
    QString id;
    QString listId;                 // the list the member came from; empty when none
    std::optional<QStringList> ids; // the pager's ids, as the wishlist screen showed them
};

// "/wishlist/item/<id>": one wanted item, or a pager over the items of the list it came from, each
// page with its cover, price, price-alert panel, Move to Vault, specs and notes.
// Keys: "wishlistItemDetail", "wishlistDetailBack", "wishlistDetailCount", "wishlistDetailEdit",
// "wishlistDetailRemove", the pager "detailPager"; on each page ("wishlistDetailPage-<id>")
// "wishlistDetailLoading", "errorState", "wishlistDetailCover", "wishlistDetailTitle",
// "wishlistDetailVariant", "wishlistDetailPrice", the alert panel "wishlistAlertPanel" with
// "wishlistAlertSwitch", "wishlistAlertState", "wishlistAlertTarget", "wishlistAlertSave",
// "wishlistAlertHint", "wishlistAlertMarket", "wishlistAlertError", then "wishlistMoveToVault",
// "wishlistDetailSpecs" and "wishlistDetailNotes".
class WishlistItemDetailScreen final : public QWidget {
    Q_OBJECT
public:
    WishlistItemDetailScreen(ProviderContainer& container, WishlistItemDetailInputs inputs,
                             QWidget* parent = nullptr);
    ~WishlistItemDetailScreen() override;

    [[nodiscard]] const QStringList& ids() const { return m_ids; }
    [[nodiscard]] QString currentId() const { return m_ids.value(m_index); }
    [[nodiscard]] DetailPager& pager() const { return *m_pager; }
    [[nodiscard]] bool converting() const;

    // Move to Vault and Remove, each after asking.
    QCoro::Task<void> convert(WishlistItem item);
    QCoro::Task<void> remove(WishlistItem item);

    // For the pages.
    [[nodiscard]] ProviderContainer& container() const { return m_container; }
    [[nodiscard]] const QString& listId() const { return m_listId; }
    [[nodiscard]] std::shared_ptr<Haptics> haptics() const { return m_haptics; }
    // Pull-to-refresh of one item, with its own list when it names one.
    QCoro::Task<void> refresh(QString id, std::optional<QString> listId);
    void go(const QString& location);

Q_SIGNALS:
    void convertingChanged(bool converting);

private:
    void pageChanged(int index);
    void followCurrent();
    void renderActions();
    [[nodiscard]] std::optional<WishlistItem> currentItem() const;

    ProviderContainer& m_container;
    QString m_listId;
    std::shared_ptr<Haptics> m_haptics;
    std::unique_ptr<WishlistMoveToVault> m_move;
    QStringList m_ids;
    int m_index = 0;
    QLabel* m_count = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_remove = nullptr;
    DetailPager* m_pager = nullptr;
    QPointer<ProviderSubscription> m_currentItem;
};

} // namespace dadav
