// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The spin sheet without a window: categories to spin, labels to leave out, and the reels that
// draw one piece per category, slow down and stop one after another from left to right.

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/state/provider.h"
#include "data/knife_label.h"
#include "features/daily_carry/daily_carry_choice.h"
#include "features/vault/vault_collection.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Haptics;

// Where the reels' chance comes from: a generator seeded by the platform in the app, a fixed
// sequence in tests.
class DailyCarryRandom {
public:
    virtual ~DailyCarryRandom() = default;
    // A uniformly chosen whole number from 0 to `count` - 1; `count` is at least 1.
    [[nodiscard]] virtual int below(int count) = 0;
};

// Makes a new generator for each sheet, so that draws are never reproducible across sheets.
using DailyCarryRandomSource = std::function<std::shared_ptr<DailyCarryRandom>()>;
[[nodiscard]] std::shared_ptr<DailyCarryRandom> platformSeededCarryRandom();

// What the spin sheet times its reels with and draws from; tests override both.
extern const Provider<Clock*> dailyCarryClockProvider;
extern const Provider<DailyCarryRandomSource> dailyCarryRandomProvider;

class DailyCarrySpin final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstSlotDuration{1700};
    static constexpr std::chrono::milliseconds kSlotStagger{250};

    struct Services {
        Clock* clock = nullptr; // the system clock when none
        std::shared_ptr<DailyCarryRandom> random;
        std::shared_ptr<Haptics> haptics; // none: no feedback
    };

    // The chosen categories are the given ones, as keys, that have pieces; every key when none is left.
    DailyCarrySpin(std::vector<KnifeRef> items, const QStringList& categories,
                   const QStringList& excludedLabelIds, Services services, QObject* parent = nullptr);
    // Closes: a spin under way is dropped and no timer is left.
    ~DailyCarrySpin() override;

    // Every category key of the items, in plain text order.
    [[nodiscard]] const QStringList& categories() const { return m_categories; }
    [[nodiscard]] bool isSelected(const QString& key) const { return m_selected.contains(key); }
    [[nodiscard]] int selectedCount() const { return int(m_selected.size()); }
    // The chosen keys in plain text order: the reels, left to right.
    [[nodiscard]] QStringList selectedKeys() const;
    // In the order they were excluded.
    [[nodiscard]] const QStringList& excludedLabelIds() const { return m_excludedLabelIds; }
    // The distinct labels on the items, by lower-case name.
    [[nodiscard]] std::vector<KnifeLabel> labels() const;
    // Each category's items without those carrying an excluded label; a group may be empty.
    [[nodiscard]] std::map<QString, std::vector<KnifeRef>> filteredGroups() const;
    [[nodiscard]] int eligibleCount(const QString& key) const;
    // Whether "Spin" may start: not spinning, and a chosen category still has a piece.
    [[nodiscard]] bool canSpin() const;

    [[nodiscard]] bool spinning() const { return m_spinning; }
    [[nodiscard]] int generation() const { return m_generation; }
    [[nodiscard]] const std::vector<KnifeRef>& results() const { return m_results; }
    // The piece a reel shows now; none when it shows nothing.
    [[nodiscard]] KnifeRef shown(const QString& key) const { return m_shown.value(key); }
    // Whether a reel shows the placeholder instead of its piece.
    [[nodiscard]] bool blanked(const QString& key) const { return m_blanked.contains(key); }
    // The value of the last spin's winners; none while spinning, without results or without values.
    [[nodiscard]] std::optional<double> pocketValue() const;
    // The winners, every chosen key in plain text order, the excluded labels in insertion order.
    [[nodiscard]] DailyCarryChoice choice() const;
    [[nodiscard]] int pendingTimers() const { return int(m_timers.size()); }
    [[nodiscard]] bool closed() const { return m_closed; }

    // Both do nothing while spinning; otherwise they clear the reels and the last result.
    void toggle(const QString& key);
    void toggleExcludedLabel(const QString& labelId);
    // Draws a winner for every chosen category with pieces and runs the reels until the last one
    // stops; only the newest spin of an open sheet writes its results.
    QCoro::Task<void> spin();
    // One reel: its winner is drawn at once; it ticks until 1.7 s + 0.25 s × `index` have passed on
    // the clock. Yields the winner, also when the sheet closed or a newer spin began meanwhile.
    [[nodiscard]] SharedFuture<KnifeRef> spinSlot(const QString& key, int index, int generation);
    // The sheet is gone: newer generation, every timer cancelled, every reel completed.
    void close();

Q_SIGNALS:
    void changed();

private:
    struct Slot;
    struct PendingTimer;

    void tick(const std::shared_ptr<Slot>& slot);
    void after(std::chrono::milliseconds delay, std::function<void()> fire);
    void cancelTimers();
    void clearReels();
    void selectionClick();

    std::vector<KnifeRef> m_items;
    std::map<QString, std::vector<KnifeRef>> m_groups;
    QStringList m_categories;
    QSet<QString> m_selected;
    QStringList m_excludedLabelIds;
    Clock* m_clock = nullptr;
    std::shared_ptr<DailyCarryRandom> m_random;
    std::shared_ptr<Haptics> m_haptics;
    std::vector<std::shared_ptr<PendingTimer>> m_timers;
    std::vector<Completer<KnifeRef>> m_completions;
    QHash<QString, KnifeRef> m_shown;
    QSet<QString> m_blanked;
    std::vector<KnifeRef> m_results;
    bool m_spinning = false;
    bool m_closed = false;
    int m_generation = 0;
};

} // namespace dadav
