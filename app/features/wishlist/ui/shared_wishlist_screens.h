// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wishlists others shared with the member, and one shared or public wishlist, read only.

#include "features/wishlist/wishlist_records.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;

namespace dadav {

class ErrorState;
class FrostedAppBar;
class Haptics;
class KnifeGridView;
class KnifeThumbnails;
class ProviderContainer;
class WishlistCardModel;
class WishlistRepository;

inline const QString kSharedWishlistsLoadFailure = QStringLiteral("Couldn't load shared wishlists.");
inline const QString kSharedWishlistsEmpty = QStringLiteral("No wishlists have been shared with you yet.");
inline const QString kSharedWishlistUnavailable = QStringLiteral("This wishlist isn't available.");
inline const QString kSharedWishlistEmpty = QStringLiteral("This wishlist is empty.");

// Rows of lists shared with the member: the name over "<owner> · <n> items", a chevron at the end.
class SharedListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ListIdRole = Qt::UserRole + 1, LineRole };
    using QAbstractListModel::QAbstractListModel;
    void setRefs(std::vector<SharedWishlistRef> refs);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<SharedWishlistRef> m_refs;
};

class SharedListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 64;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A row's tap: the selection click, then "/wishlist/shared/<id>".
void openSharedList(ProviderContainer& container, const QString& listId);

// "/wishlist/shared". Keys: "sharedWishlistsScreen", "sharedWishlistsLoading", "sharedWishlistsEmpty",
// "sharedWishlistsList" (its rows named "<name>, <owner> · <n> items").
class SharedWishlistsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit SharedWishlistsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_errorBox = nullptr;
    QPointer<ErrorState> m_error;
    SharedListModel* m_model = nullptr;
    QListView* m_list = nullptr;
};

// "/wishlist/shared/:id" (a list shared with the member, or their own) and "/w/:token" (a public
// list, also signed out): the owner and the cards, no tap, no refresh, no write; covers only from
// share-safe addresses. Loads once per opening. Keys: "sharedWishlistScreen", "sharedWishlistLoading",
// "sharedWishlistError", "sharedWishlistOwner", "sharedWishlistEmpty", "sharedWishlistGrid".
class SharedWishlistScreen final : public QWidget {
    Q_OBJECT
public:
    struct Source {
        std::optional<QString> listId;
        std::optional<QString> token;
    };
    SharedWishlistScreen(ProviderContainer& container, Source source, QWidget* parent = nullptr);

private:
    static QCoro::Task<void> load(QPointer<SharedWishlistScreen> self,
                                  std::shared_ptr<WishlistRepository> repository, Source source);
    void show(const std::optional<SharedWishlist>& list, const std::optional<QString>& error);

    ProviderContainer& m_container;
    FrostedAppBar* m_bar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_owner = nullptr;
    QLabel* m_empty = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    WishlistCardModel* m_model = nullptr;
    KnifeGridView* m_grid = nullptr;
};

} // namespace dadav
