// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider_listener.h"
#include "features/wishlist/wishlist_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class ErrorState;
class KnifeGridView;
class KnifeThumbnails;
class ProviderContainer;
class WishlistCardModel;

inline const QString kWishlistsLoadFailure = QStringLiteral("Couldn't load your wishlists.");
inline const QString kWishlistItemsLoadFailure = QStringLiteral("Couldn't load wishlist items.");
// Our own words where a failed rename or delete would otherwise read as success.
inline const QString kWishlistRenameFailed = QStringLiteral("Couldn't rename the list. Try again.");
inline const QString kWishlistDeleteFailed = QStringLiteral("Couldn't delete the list. Try again.");

// The one-line text prompt: the entered text trimmed, none when cancelled or dismissed. Keys:
// "wishlistPromptField", "dialogCancel", "dialogConfirm".
QCoro::Task<std::optional<QString>> promptWishlistText(QWidget* context, QString title, QString hint,
                                                       QString initial = {});

// "/wishlist": a chip per list ("All" with two or more), the chosen list's header with its share
// row, its cards (or every list's), and the lists shared with the member, all in the grid's one
// scroll. Keys: "wishlistScreen", "wishlistLoading", "wishlistEmpty", "wishlistNewList", "wishlistGrid",
// "wishlistChip-all", "wishlistChip-<id>", "wishlistChip-new", "wishlistTitle", "wishlistRename",
// "wishlistDelete", "wishlistShareRow", "wishlistAddItem", "wishlistItemsLoading", "wishlistItemsEmpty",
// "wishlistAddFirst", "wishlistSharedCaption", "wishlistShared-<list id>". Slot: "wishlist.appBarAction".
class WishlistScreen final : public QWidget {
    Q_OBJECT
public:
    explicit WishlistScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~WishlistScreen() override;

    [[nodiscard]] const std::optional<QString>& selection() const { return m_selection; }
    [[nodiscard]] WishlistCardModel& model() const { return *m_model; }

private:
    void renderLists();
    void renderItems();
    void renderShared();
    void follow(); // the items provider of the current scope
    void select(std::optional<QString> selection);
    void go(const QString& location, const QVariant& extra = {});
    void selectionClick();
    void errorHaptic();
    QCoro::Task<void> refresh();
    QCoro::Task<void> createList();
    QCoro::Task<void> renameList();
    QCoro::Task<void> deleteList();
    QCoro::Task<void> openShareSheet();
    QCoro::Task<void> openAddSheet(QString listId);

    ProviderContainer& m_container;
    std::optional<QString> m_selection;
    std::vector<Wishlist> m_lists;
    bool m_showAll = false;
    std::optional<Wishlist> m_current;
    std::optional<ProviderListener> m_itemsListener;
    QString m_followedScope;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorBox = nullptr;
    QPointer<ErrorState> m_error;
    KnifeThumbnails* m_thumbnails = nullptr;
    WishlistCardModel* m_model = nullptr;
    KnifeGridView* m_grid = nullptr;
    QHBoxLayout* m_chips = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_rename = nullptr;
    QToolButton* m_delete = nullptr;
    QPushButton* m_shareRow = nullptr;
    QLabel* m_shareBadge = nullptr;
    QPushButton* m_addItem = nullptr;
    QWidget* m_itemsState = nullptr;
    QVBoxLayout* m_itemsStateColumn = nullptr;
    QVBoxLayout* m_shared = nullptr;
};

} // namespace dadav
