// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace dadav {

// The brand and model of a row's joined item joined by " · ", or "Collection item" without one.
[[nodiscard]] QString maintenanceItemTitle(const Json& row);
// "DUE NOW (first 50)" at the bound, else "DUE NOW (<n>)".
[[nodiscard]] QString maintenanceDueHeading(std::size_t count);
// <Action> · <date as stored>, the notes, and "Cost: <money>" for a numeric cost, one per line.
[[nodiscard]] QString maintenanceActivityLogSubtitle(const Json& row);

inline constexpr std::size_t kMaintenanceDueBound = 50;
inline constexpr std::size_t kMaintenanceLogBound = 200;

struct MaintenanceActivityDueRow {
    QString id;
    QString knifeId;
    QString actionType;
    QString title;
    QString subtitle;
};

struct MaintenanceActivityLogRow {
    QString knifeId;
    QString title;
    QString subtitle;
};

// The activity list as rows of kinds: the error text, the due heading, its cards and note, the log
// heading, its empty text or cards, and the bound's footer.
class MaintenanceActivityModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Error, DueHeading, Due, DueNote, LogHeading, LogEmpty, Log, LogFooter };
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        KnifeIdRole,
        ReminderIdRole,
        ActionTypeRole,
        ButtonTextRole,
        SavingRole,
    };

    explicit MaintenanceActivityModel(QObject* parent = nullptr);

    void setActivity(std::vector<MaintenanceActivityDueRow> due, std::vector<MaintenanceActivityLogRow> log);
    void setError(std::optional<QString> error);
    void setSaving(const QSet<QString>& reminderIds);

    [[nodiscard]] Kind kind(int row) const { return m_rows[std::size_t(row)].kind; }
    // The row of the due card of `reminderId`; -1 when there is none.
    [[nodiscard]] int dueRow(const QString& reminderId) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        Kind kind = Kind::Error;
        QString text;
        std::size_t item = 0; // into m_due or m_log
    };
    void rebuild();

    std::vector<MaintenanceActivityDueRow> m_due;
    std::vector<MaintenanceActivityLogRow> m_log;
    std::optional<QString> m_error;
    QSet<QString> m_saving;
    std::vector<Row> m_rows;
};

class MaintenanceActivityDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a due card's "Mark done" button is drawn inside the row's rectangle.
    [[nodiscard]] static QRect buttonRect(const QRect& row);
};

// The activity list: a click on a due card's button marks it done (Space on a focused due card
// too); a click elsewhere on a card, or Enter, opens its item. Key: "maintenanceActivityList".
class MaintenanceActivityView final : public QListView {
    Q_OBJECT
public:
    explicit MaintenanceActivityView(QWidget* parent = nullptr);

Q_SIGNALS:
    void markDoneRequested(int row);
    void openRequested(const QString& knifeId);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate(const QModelIndex& index, std::optional<QPoint> at);
};

} // namespace dadav
