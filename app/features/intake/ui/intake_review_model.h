// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/intake/intake_models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace dadav {

class IntakeRepository;
class KnifeThumbnails;

// The review list: section headings, entry rows and the collapsible "Added" group, in the order
// the review shows them. It keeps each entry's price text from the row's first showing on (the
// field shows what the member typed, not the number read back). A change that keeps the rows in
// place repaints only the rows whose entry changed, one entry that changes section moves as one
// row, and anything else rebuilds the list.
class IntakeReviewModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { Heading, Entry, AddedGroup };
    enum Role {
        KindRole = Qt::UserRole + 1,
        EntryIdRole,
        TitleRole,
        StatusTextRole,
        StatusRole,
        PriceTextRole,
        PriceEnabledRole,
        ThumbnailRole,
        PhotoSourceRole,
        ExpandedRole,
    };

    IntakeReviewModel(std::shared_ptr<IntakeRepository> repository, KnifeThumbnails* thumbnails,
                      QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the queue again (after every change of it).
    void refresh();
    // Shows another queue (another member's, after an account change), from its first rows on.
    void setRepository(std::shared_ptr<IntakeRepository> repository);
    // While adding all runs, no price can change.
    void setAddingAll(bool running);
    void toggleAdded();
    [[nodiscard]] bool isAddedExpanded() const { return m_addedExpanded; }

    [[nodiscard]] RowKind kind(int row) const;
    [[nodiscard]] const IntakeEntry* entryAt(int row) const;
    [[nodiscard]] int rowOf(const QString& entryId) const;
    // The price field's text (made from the stored price on first use) and an edit of it, which
    // sets the entry's price to the number it reads as, or none.
    [[nodiscard]] QString priceText(const QString& entryId) const;
    void editPrice(const QString& entryId, const QString& text);
    [[nodiscard]] bool priceEnabled(const IntakeEntry& entry) const;

private:
    struct Row {
        RowKind kind = RowKind::Heading;
        QString text;
        QString entryId;
        // What a row stands for, whatever its text says now.
        [[nodiscard]] QString key() const {
            return kind == RowKind::Entry
                       ? entryId
                       : QString::number(static_cast<int>(kind)) + text.section(u' ', 0, 0);
        }
    };

    [[nodiscard]] std::vector<Row> buildRows() const;
    [[nodiscard]] static bool sameKeys(const std::vector<Row>& a, const std::vector<Row>& b);
    // Applies `rows` as one moved row when that is all that changed; false otherwise.
    bool moveOneRow(const std::vector<Row>& rows);
    [[nodiscard]] QImage thumbnail(const IntakeEntry& entry) const;
    void coverReady(const QString& url);

    std::shared_ptr<IntakeRepository> m_repository;
    KnifeThumbnails* m_thumbnails = nullptr;
    std::vector<Row> m_rows;
    QHash<QString, int> m_entryIndex;
    std::vector<IntakeEntry> m_shown;
    mutable QHash<QString, QString> m_priceTexts;
    mutable QHash<QString, QImage> m_localThumbnails;
    bool m_addingAll = false;
    bool m_addedExpanded = false;
};

// Where the parts of an entry's card lie within its row.
struct IntakeRowGeometry {
    QRect card;
    QRect upper; // tapping here opens the entry
    QRect thumbnail;
    QRect title;
    QRect status;
    QRect menu;
    QRect priceLabel;
    QRect price;       // the field
    QRect priceEditor; // the field past its "$"
};
[[nodiscard]] IntakeRowGeometry intakeRowGeometry(const QRect& row);

// Paints the review list's rows; the price field is a line editor over the painted field.
class IntakeReviewDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kHeadingHeight = 44;
    static constexpr int kGroupHeight = 56;
    static constexpr int kEntryHeight = 164;
    static constexpr int kThumbnailSize = 58;

    IntakeReviewDelegate(IntakeReviewModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    void paintEntry(QPainter& painter, const QRect& rect, const QModelIndex& index) const;

    IntakeReviewModel& m_model;
};

} // namespace dadav
