// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/timestamp.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;

namespace dadav {

class Clock;
class Haptics;
class ProviderContainer;
class VaultRepository;

// The bin's rows: the record (RecordRole), title ("Untitled item" when empty), days-left text.
class TrashModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IdRole, CoverRole };
    explicit TrashModel(QObject* parent = nullptr);
    void setRows(std::vector<Json> rows, Timestamp now);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const Json& row(int index) const { return m_rows.at(std::size_t(index)); }

private:
    std::vector<Json> m_rows;
    Timestamp m_now;
};

// A painted bin card: thumbnail box, title and subtitle, the restore and delete marks at the right.
class TrashDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 72;
    static constexpr int kButton = 36;
    // The two action boxes of a card at `rect`.
    [[nodiscard]] static QRect restoreRect(const QRect& rect);
    [[nodiscard]] static QRect purgeRect(const QRect& rect);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

inline const QString kTrashEmpty = QStringLiteral("The recycle bin is empty.");

// "/vault/trash": the member's deleted items with their days left, restore and delete for ever.
// Key: "trashScreen"; the list "trashList".
class TrashScreen final : public QWidget {
    Q_OBJECT
public:
    TrashScreen(ProviderContainer& container, Clock* clock = nullptr, QWidget* parent = nullptr);
    [[nodiscard]] TrashModel& model() const { return *m_model; }
    QCoro::Task<void> restore(int row);
    QCoro::Task<void> purge(int row);

private:
    void render();
    using RowWrite = std::function<QCoro::Task<int>(VaultRepository&)>;
    // One restore or purge of a row: a failure (none matched included) buzzes and shows
    // "<failedPrefix><reason>"; a success reloads the bin. True when it went through.
    QCoro::Task<bool> write(QString failedPrefix, RowWrite call);

    ProviderContainer& m_container;
    Clock* m_clock = nullptr;
    std::shared_ptr<Haptics> m_haptics;
    TrashModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_message = nullptr;
    QStackedWidget* m_pages = nullptr;
};

} // namespace dadav
