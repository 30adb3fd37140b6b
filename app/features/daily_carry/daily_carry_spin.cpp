// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_spin.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "features/daily_carry/daily_carry_card.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <random>

namespace dadav {

namespace {

// Runs the reels of a spin. Pieces are grouped by category key, spin() starts one reel per chosen
// key that still has eligible pieces, and spinSlot() draws a reel's winner before its first roll.
// tick() then repeats through after(), which arms a cancellable clock timer, until the reel's time
// is up and its completer hands the winner to the waiting spin(). Reels carry the generation they
// began with: a new spin or close() raises the sheet's number, and a tick with an older one stops
// rolling.
class PlatformSeededCarryRandom final : public DailyCarryRandom {
public:
    PlatformSeededCarryRandom()
        : m_engine(std::random_device{}()) {}

    // The distribution includes both ends, hence the - 1. max() keeps the range valid for a count
    // of 0, which then gives 0.
    int below(int count) override {
        return std::uniform_int_distribution<int>(0, std::max(count, 1) - 1)(m_engine);
    }

private:
    std::mt19937 m_engine;
};

// A cancelled timer is taken back from the clock at once and never fires.
QCoro::Task<void> carryTimer(Clock& clock, std::chrono::milliseconds delay, SharedFuture<void> cancelled,
                             std::function<void()> fire) {
    const Clock::Duration wait = delay;
    auto sleeping = clock.sleepUnless(wait, std::move(cancelled));
    if (co_await std::move(sleeping))
        fire();
}

} // namespace

std::shared_ptr<DailyCarryRandom> platformSeededCarryRandom() {
    return std::make_shared<PlatformSeededCarryRandom>();
}

const Provider<Clock*> dailyCarryClockProvider([](Ref&) { return &Clock::system(); },
                                               {.name = "dailyCarryClockProvider"});
const Provider<DailyCarryRandomSource>
    dailyCarryRandomProvider([](Ref&) { return DailyCarryRandomSource(&platformSeededCarryRandom); },
                             {.name = "dailyCarryRandomProvider"});

// The state of one running reel. The pending timer's callback holds it by shared pointer, so it
// lives from tick to tick without the sheet keeping a list of reels.
struct DailyCarrySpin::Slot {
    QString key;
    int generation = 0;
    std::vector<KnifeRef> items;
    KnifeRef winner;
    Clock::Duration start{0};
    std::chrono::milliseconds duration{0};
    // Copies share one state: m_completions keeps a copy, through which close() can release
    // whoever waits for this reel.
    Completer<KnifeRef> done;
};

struct DailyCarrySpin::PendingTimer {
    Completer<void> cancelled;
};

DailyCarrySpin::DailyCarrySpin(std::vector<KnifeRef> items, const QStringList& categories,
                               const QStringList& excludedLabelIds, Services services, QObject* parent)
    : QObject(parent)
    , m_items(std::move(items))
    , m_clock(services.clock ? services.clock : &Clock::system())
    , m_random(services.random ? std::move(services.random) : platformSeededCarryRandom())
    , m_haptics(std::move(services.haptics)) {
    // Reads m_items because `items` was moved from above. The map sorts by key, which gives
    // m_categories its order.
    for (const KnifeRef& item : m_items)
        m_groups[categoryKey(item->category)].push_back(item);
    for (const auto& [key, group] : m_groups)
        m_categories << key;
    for (const QString& category : categories) {
        const QString key = categoryKey(category);
        if (m_groups.contains(key))
            m_selected.insert(key);
    }
    if (m_selected.isEmpty())
        m_selected = QSet<QString>(m_categories.begin(), m_categories.end());
    // Duplicates are dropped because toggleExcludedLabel() removes one entry per call; a second
    // copy would keep the label excluded.
    for (const QString& id : excludedLabelIds) {
        if (!m_excludedLabelIds.contains(id))
            m_excludedLabelIds << id;
    }
}

DailyCarrySpin::~DailyCarrySpin() {
    close();
}

// Walks the sorted m_categories, as the set m_selected has no order of its own.
QStringList DailyCarrySpin::selectedKeys() const {
    QStringList keys;
    for (const QString& key : m_categories) {
        if (m_selected.contains(key))
            keys << key;
    }
    return keys;
}

std::vector<KnifeLabel> DailyCarrySpin::labels() const {
    std::vector<KnifeLabel> labels;
    QSet<QString> seen;
    for (const KnifeRef& item : m_items) {
        for (const KnifeLabel& label : item->labels) {
            if (!seen.contains(label.id)) {
                seen.insert(label.id);
                labels.push_back(label);
            }
        }
    }
    sortLabelsByName(labels);
    return labels;
}

std::map<QString, std::vector<KnifeRef>> DailyCarrySpin::filteredGroups() const {
    std::map<QString, std::vector<KnifeRef>> groups;
    for (const auto& [key, group] : m_groups) {
        // Made before the filter runs, so a key whose pieces are all excluded keeps an empty
        // group. spin() relies on that when it calls at().
        std::vector<KnifeRef>& kept = groups[key];
        for (const KnifeRef& item : group) {
            const bool excluded =
                std::any_of(item->labels.begin(), item->labels.end(),
                            [this](const KnifeLabel& l) { return m_excludedLabelIds.contains(l.id); });
            if (!excluded)
                kept.push_back(item);
        }
    }
    return groups;
}

int DailyCarrySpin::eligibleCount(const QString& key) const {
    const auto groups = filteredGroups();
    const auto found = groups.find(key);
    return found == groups.end() ? 0 : int(found->second.size());
}

bool DailyCarrySpin::canSpin() const {
    if (m_spinning)
        return false;
    const auto groups = filteredGroups();
    return std::any_of(m_selected.begin(), m_selected.end(), [&groups](const QString& key) {
        const auto found = groups.find(key);
        return found != groups.end() && !found->second.empty();
    });
}

std::optional<double> DailyCarrySpin::pocketValue() const {
    if (m_spinning || m_results.empty())
        return std::nullopt;
    return dailyCarryValue(m_results);
}

DailyCarryChoice DailyCarrySpin::choice() const {
    QStringList ids;
    for (const KnifeRef& item : m_results)
        ids << item->id;
    // Categories come from the selection, not from the winners, so a chosen key that had no
    // eligible piece is included.
    return {.itemIds = ids, .categories = selectedKeys(), .excludedLabelIds = m_excludedLabelIds};
}

void DailyCarrySpin::selectionClick() {
    if (m_haptics)
        m_haptics->selectionClick();
}

void DailyCarrySpin::clearReels() {
    m_shown.clear();
    m_blanked.clear();
    m_results.clear();
}

void DailyCarrySpin::toggle(const QString& key) {
    if (m_spinning)
        return;
    selectionClick();
    if (!m_selected.remove(key))
        m_selected.insert(key);
    clearReels();
    Q_EMIT changed();
}

void DailyCarrySpin::toggleExcludedLabel(const QString& labelId) {
    if (m_spinning)
        return;
    selectionClick();
    if (!m_excludedLabelIds.removeOne(labelId))
        m_excludedLabelIds << labelId;
    clearReels();
    Q_EMIT changed();
}

QCoro::Task<void> DailyCarrySpin::spin() {
    if (m_spinning || m_selected.isEmpty())
        co_return;
    if (m_haptics)
        m_haptics->mediumImpact();
    cancelTimers();
    // Finished completers would otherwise pile up with every spin until the sheet closes.
    std::erase_if(m_completions, [](const Completer<KnifeRef>& c) { return c.isCompleted(); });
    const auto groups = filteredGroups();
    QStringList keys;
    for (const QString& key : selectedKeys()) {
        if (!groups.at(key).empty())
            keys << key;
    }
    const int generation = ++m_generation;
    // Set before the signal and the first wait, so toggles and a second spin() are refused from
    // here on.
    m_spinning = true;
    m_results.clear();
    m_blanked.clear();
    m_shown.clear();
    // Each reel starts on its first eligible piece; keys left out above have no entry and show
    // nothing.
    for (const QString& key : keys)
        m_shown.insert(key, groups.at(key).front());
    Q_EMIT changed();

    // The coroutine can outlive the sheet, so after the waits it must ask this pointer before it
    // touches a member.
    const QPointer<DailyCarrySpin> self(this);
    // All reels start before the first wait, so they run side by side. Winners are then collected
    // in key order, whatever the order of completion.
    std::vector<SharedFuture<KnifeRef>> slots;
    for (int i = 0; i < keys.size(); ++i)
        slots.push_back(spinSlot(keys[i], i, generation));
    std::vector<KnifeRef> winners;
    for (const SharedFuture<KnifeRef>& slot : slots)
        winners.push_back(co_await slot);
    // Awaiters resume on a later turn, when a closed sheet may be gone already.
    if (!self || m_closed || m_generation != generation)
        co_return;
    m_results = std::move(winners);
    m_spinning = false;
    if (m_haptics)
        m_haptics->mediumImpact();
    Q_EMIT changed();
}

SharedFuture<KnifeRef> DailyCarrySpin::spinSlot(const QString& key, int index, int generation) {
    auto slot = std::make_shared<Slot>();
    // Registered before anything can wait on it, so close() reaches this reel too.
    m_completions.push_back(slot->done);
    const auto groups = filteredGroups();
    if (const auto found = groups.find(key); found != groups.end())
        slot->items = found->second;
    if (slot->items.empty()) {
        slot->done.complete(KnifeRef());
        return slot->done.future();
    }
    slot->key = key;
    slot->generation = generation;
    // Drawn before the first tick, so rolling cannot change the outcome. With a scripted generator
    // the winner is therefore a reel's first draw and its first roll the second.
    slot->winner = slot->items.at(std::size_t(m_random->below(int(slot->items.size()))));
    // Index 0 stops at 1700 ms, index 2 at 1700 + 2 × 250 = 2200 ms.
    slot->duration = kFirstSlotDuration + kSlotStagger * index;
    slot->start = m_clock->monotonic();
    tick(slot);
    return slot->done.future();
}

void DailyCarrySpin::tick(const std::shared_ptr<Slot>& slot) {
    if (!m_closed && m_generation == slot->generation) {
        using std::chrono::milliseconds;
        // Measured from the start rather than summed from the delays, so a late wake-up does not
        // push the stop back further.
        const Clock::Duration elapsed = m_clock->monotonic() - slot->start;
        if (elapsed < slot->duration) {
            const int count = int(slot->items.size());
            m_shown.insert(slot->key, slot->items.at(std::size_t(m_random->below(count))));
            // A one-piece reel has nothing to roll through, so it flickers with the placeholder.
            if (count == 1 && !m_blanked.remove(slot->key))
                m_blanked.insert(slot->key);
            const double t = double(elapsed.count()) / double(Clock::Duration(slot->duration).count());
            // Flooring the elapsed time rounds the rest up: at 1699.4 ms of 1700 it is 1 ms. It is
            // never 0 here, so the timer does not wake before the end.
            const auto remaining = slot->duration - std::chrono::floor<milliseconds>(elapsed);
            // The step grows with the square of the time passed: halfway it is 70 + round(57.5) =
            // 128 ms. At 1600 of 1700 ms it would be 274, so the remaining 100 ms is taken and the
            // stop falls on time.
            const milliseconds delay = std::min(milliseconds(70 + std::llround(230 * t * t)), remaining);
            // Armed before changed() is emitted, so a handler that closes the sheet cancels this
            // timer as well.
            after(delay, [this, slot] { tick(slot); });
            Q_EMIT changed();
            return;
        }
        m_shown.insert(slot->key, slot->winner);
        m_blanked.remove(slot->key);
        Q_EMIT changed();
    }
    // Reached at the stop and also by an outdated reel, which skips the drawing but still has to
    // release its waiter.
    slot->done.complete(slot->winner);
}

void DailyCarrySpin::after(std::chrono::milliseconds delay, std::function<void()> fire) {
    auto timer = std::make_shared<PendingTimer>();
    m_timers.push_back(timer);
    auto wake = [this, timer, fire = std::move(fire)] {
        // Leaves the list before `fire` runs, since that may arm the reel's next timer.
        std::erase(m_timers, timer);
        fire();
    };
    runDetached(carryTimer(*m_clock, delay, timer->cancelled.future(), std::move(wake)),
                QStringLiteral("carry spin"));
}

void DailyCarrySpin::cancelTimers() {
    for (const auto& timer : m_timers)
        timer->cancelled.complete();
    m_timers.clear();
}

void DailyCarrySpin::close() {
    if (m_closed)
        return;
    // Set before the completers are released, so the spin they wake finds the sheet closed.
    m_closed = true;
    ++m_generation;
    cancelTimers();
    // Stands in for the winner of each unfinished reel, null when there are no items. spin()
    // discards it.
    const KnifeRef first = m_items.empty() ? KnifeRef() : m_items.front();
    // The waiting spin resumes on a later turn and finds the sheet closed (or gone): it keeps nothing.
    const std::vector<Completer<KnifeRef>> pending = m_completions;
    for (Completer<KnifeRef> completion : pending) {
        if (!completion.isCompleted())
            completion.complete(first);
    }
    m_completions.clear();
}

} // namespace dadav
