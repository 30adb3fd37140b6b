// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_browser.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/json/json.h"

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;
class ReferenceCatalogController;
class SectionLabel;

// The search results as tiles: each row's title (brand and model) and its variant.
class ReferenceResultsModel final : public QAbstractListModel {
public:
    enum Role { SubtitleRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    void setRows(const std::vector<Json>& rows);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Tile {
        QString title;
        QString subtitle;
    };
    std::vector<Tile> m_tiles;
};

// Paints one result tile: title, the variant below, and an edit mark (staff) or a chevron.
class ReferenceTileDelegate final : public QStyledItemDelegate {
public:
    ReferenceTileDelegate(bool staff, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_staff;
};

// The catalogue body of one signed-in member in one mode: search, results, the member's card and
// the staff editor in place of the list.
class ReferenceCatalogBody final : public QWidget {
public:
    ReferenceCatalogBody(ProviderContainer& container, bool staff, std::function<void(const QString&)> push,
                         UrlOpener opener, QWidget* parent = nullptr);
    ~ReferenceCatalogBody() override;

    [[nodiscard]] ReferenceCatalogController& controller() const { return *m_controller; }

private:
    void render();

    ProviderContainer& m_container;
    bool m_staff;
    UrlOpener m_opener;
    ReferenceCatalogController* m_controller = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_listPage = nullptr;
    QPointer<QWidget> m_editor;
    int m_editorShown = 0;
    QLineEdit* m_search = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_empty = nullptr;
    SectionLabel* m_recent = nullptr;
    QListView* m_results = nullptr;
    ReferenceResultsModel* m_model = nullptr;
    QWidget* m_detailHost = nullptr;
    QVBoxLayout* m_detailColumn = nullptr;
    QPointer<QWidget> m_details;
    QList<QPushButton*> m_staffActions;
};

// The reference catalogue: members look references up at "/vault/catalog"; staff search, create
// and correct them at "/admin/catalog" behind the staff frame.
class ReferenceCatalogScreen final : public QWidget {
public:
    ReferenceCatalogScreen(ProviderContainer& container, bool staff, std::function<void(const QString&)> push,
                           UrlOpener opener = systemUrlOpener(), QWidget* parent = nullptr);

    // The body while it is shown.
    [[nodiscard]] ReferenceCatalogBody* body() const { return m_body; }

private:
    QWidget* makeBody(QWidget* parent);

    ProviderContainer& m_container;
    bool m_staff;
    std::function<void(const QString&)> m_push;
    UrlOpener m_opener;
    QPointer<ReferenceCatalogBody> m_body;
};

} // namespace dadav
