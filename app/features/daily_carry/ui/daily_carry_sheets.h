// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Today's carry set by hand (the pick sheet) or by chance (the spin sheet), and the saving of the
// choice as today's carry with today's sharing kept.

#include "features/daily_carry/daily_carry_choice.h"
#include "features/vault/vault_collection.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QHBoxLayout;
class QVariantAnimation;

namespace dadav {

class DailyCarrySpin;
class Haptics;
class KnifeThumbnails;
class ProviderContainer;

// Opens the pick sheet (`pick`) or the spin sheet over `items` and saves what it returns through
// `setTodaysCarry`, keeping today's caption and sharing. A failed save is logged and answered with
// "Couldn't save today's carry. Please try again."; a dismissed sheet saves nothing.
QCoro::Task<void> showDailyCarryPicker(ProviderContainer& container, QWidget* context,
                                       std::vector<KnifeRef> items, QStringList categories,
                                       QStringList excludedLabelIds, bool pick = false);

// A cover filling `box` (centred, cut to fit), for the rows and the reels.
void paintCarryCover(QPainter& painter, const QRectF& box, const QImage& cover);

// The pick sheet's rows: the pieces the search leaves, ticked or not.
class DailyCarryPickModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, CoverRole };

    explicit DailyCarryPickModel(DailyCarryPickState& state, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setQuery(const QString& text);
    void toggle(const QModelIndex& index);

private:
    DailyCarryPickState& m_state;
    std::vector<KnifeRef> m_rows;
};

// A row: the thumbnail at 40, the title and the grey subtitle, the tick box at the right.
class DailyCarryPickDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DailyCarryPickDelegate(KnifeThumbnails& thumbnails, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    KnifeThumbnails& m_thumbnails;
};

// "Pick today's carry": a searchable checklist; finishes its sheet with a DailyCarryChoice.
// Keys: "carryPickSheet", "carryPickSearch", "carryPickList", "carryPickEmpty", "carryPickCancel",
// "carryPickConfirm".
class DailyCarryPickSheet final : public QWidget {
    Q_OBJECT
public:
    DailyCarryPickSheet(ProviderContainer& container, std::vector<KnifeRef> items,
                        const QStringList& selectedIds, QStringList excludedLabelIds,
                        QWidget* parent = nullptr);
    ~DailyCarryPickSheet() override;

    [[nodiscard]] DailyCarryPickModel& model() const { return *m_model; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void confirm();

    std::unique_ptr<DailyCarryPickState> m_state;
    std::shared_ptr<Haptics> m_haptics;
    KnifeThumbnails* m_thumbnails = nullptr;
    DailyCarryPickModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_confirm = nullptr;
};

// One reel: a 94-point box showing the piece (or the carry icon), its border cyan while spinning;
// below, the category key and, once stopped, the piece's title and value. Key "carrySlot-<key>".
class CarrySlot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 94;

    CarrySlot(KnifeThumbnails& thumbnails, QString key, QWidget* parent = nullptr);
    void setState(KnifeRef item, bool blanked, bool spinning);

    [[nodiscard]] const KnifeRef& item() const { return m_item; }
    [[nodiscard]] bool blanked() const { return m_blanked; }
    // The box's border now: fading to cyan while spinning, to dark grey once stopped.
    [[nodiscard]] QColor border() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KnifeThumbnails& m_thumbnails;
    QString m_key;
    KnifeRef m_item;
    bool m_blanked = false;
    bool m_spinning = false;
    QColor m_border;
    QVariantAnimation* m_borderFade = nullptr;
};

// "Spin today's carry": category and label chips, the reels and the spin's buttons; finishes its
// sheet with a DailyCarryChoice. Closing it (any way) cancels every reel timer at once.
// Keys: "carrySpinSheet", "carrySpinCount", "carrySpinCategory-<key>", "carrySpinLabel-<id>",
// "carrySpinReels", "carrySlot-<key>", "carrySpinPocket", "carrySpinCancel", "carrySpinButton",
// "carrySpinAgain", "carrySpinKeep".
class DailyCarryPickerSheet final : public QWidget {
    Q_OBJECT
public:
    DailyCarryPickerSheet(ProviderContainer& container, std::vector<KnifeRef> items,
                          const QStringList& categories, const QStringList& excludedLabelIds,
                          QWidget* parent = nullptr);
    ~DailyCarryPickerSheet() override;

    [[nodiscard]] DailyCarrySpin& spin() const { return *m_spin; }
    // Stops the reels for good: the sheet is going.
    void stopReels();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();
    void renderReels();
    void keep();

    std::shared_ptr<Haptics> m_haptics;
    DailyCarrySpin* m_spin = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    QLabel* m_count = nullptr;
    std::vector<std::pair<QString, QPushButton*>> m_categoryChips;
    std::vector<std::pair<QString, QPushButton*>> m_labelChips;
    QWidget* m_reelStrip = nullptr;
    QHBoxLayout* m_reelRow = nullptr;
    std::vector<CarrySlot*> m_slots;
    QStringList m_reelKeys;
    QLabel* m_pocket = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_spinButton = nullptr;
    QPushButton* m_again = nullptr;
    QPushButton* m_keep = nullptr;
};

} // namespace dadav
