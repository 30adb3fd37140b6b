// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the market screens do, callable without a window: the finder's query building, the watch
// add flow, the follow button, the watch screen's stop and unfollow, the comparison's preselection
// and the sort chips' tap rule.

#include "features/market/market_records.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;
template <typename T>
class AsyncValue;

// A tap on a sort chip: the current one flips the direction, another one becomes current and
// keeps the direction.
template <typename Sort>
void tapSortChip(Sort tapped, Sort& current, bool& ascending) {
    if (tapped == current)
        ascending = !ascending;
    else
        current = tapped;
}

// The steadiness filter after a tap on `label`'s chip: added when absent, removed when present.
[[nodiscard]] QSet<QString> toggledSteadiness(QSet<QString> filter, const QString& label);

// The finder's filters. Typing only stores a field's text; the query is rebuilt, from the three
// texts as they are then, on submit, on leaving a field, on a choice and on a sort.
class FinderFilters final {
public:
    enum class Field { MinIn, MaxIn, MaxPrice };
    enum class Choice { Brand, Steel, Lock };

    [[nodiscard]] const FinderQuery& query() const { return m_query; }
    [[nodiscard]] FinderSort sort() const { return m_sort; }
    [[nodiscard]] const std::optional<QString>& selection(Choice choice) const;
    [[nodiscard]] const QString& text(Field field) const { return m_texts[std::size_t(field)]; }

    void type(Field field, QString text) { m_texts[std::size_t(field)] = std::move(text); }
    // Submit or focus leaving a field.
    void rebuild();
    // None for "Any".
    void choose(Choice choice, std::optional<QString> value);
    void setSort(FinderSort sort);

private:
    std::array<QString, 3> m_texts;
    std::optional<QString> m_brand;
    std::optional<QString> m_steel;
    std::optional<QString> m_lock;
    FinderSort m_sort = FinderSort::Data;
    FinderQuery m_query;
};

inline const QString kFinderAny = QStringLiteral("Any");
// A drop-down's entries: "Any", then the facet's texts in order.
[[nodiscard]] QStringList finderChoices(const QStringList& facet);
// What a drop-down shows: the selection when it is among the facet's texts, else "Any".
[[nodiscard]] QString finderShownChoice(const std::optional<QString>& selection, const QStringList& facet);

// The follow button's face from `followingProvider`'s state: a spinner before the first answer,
// nothing after a failed one, else the last known answer (kept while a new one loads).
enum class FollowFace { Pending, Hidden, Following, NotFollowing };
[[nodiscard]] FollowFace followFace(const AsyncValue<bool>& state);

// The follow button's tap: unfollow when it shows "Following", else follow, with the brand as the
// screen has it; then the button's answer and the followed brands run again. An `ApiException`
// plays the error haptic and asks for a snack bar with its message, invalidating nothing; any
// other failure is logged with the error haptic.
class FollowToggle final : public QObject {
    Q_OBJECT
public:
    FollowToggle(ProviderContainer& container, QString brand, QObject* parent = nullptr);
    QCoro::Task<void> toggle(bool following);

Q_SIGNALS:
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    QString m_brand;
};

// "Watch it" on the watch screen, with the form's switch and frequency.
class WatchAddController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultChecksPerDay = 3;
    static inline const std::array<int, 3> kChecksPerDayChoices{1, 3, 6};

    explicit WatchAddController(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool news() const { return m_news; }
    [[nodiscard]] int checksPerDay() const { return m_checksPerDay; }
    [[nodiscard]] bool busy() const { return m_busy; }
    void setNews(bool news);
    // A choice of none counts as 3.
    void setChecksPerDay(std::optional<int> checks);

    // Nothing for a blank field or while an add runs. On success: medium haptic, the field cleared,
    // the switch off, the watches read again, the snack bar with the reply. An `ApiException`: the
    // error haptic and its message; the form stays. Anything else is logged with the error haptic.
    QCoro::Task<void> add(QString fieldText);

Q_SIGNALS:
    void changed();
    void clearUrl();
    void snackBar(const QString& text, bool error);

private:
    ProviderContainer& m_container;
    bool m_news = false;
    int m_checksPerDay = kDefaultChecksPerDay;
    bool m_busy = false;
};

// "Stop" on a watch and a followed brand's delete mark: a selection haptic, the web-API write,
// then the list that changed runs again. Failures are logged and show nothing; the list stays.
// Nothing is invalidated once `context` is gone.
QCoro::Task<void> stopWatch(ProviderContainer& container, QString id, QPointer<QObject> context);
QCoro::Task<void> unfollowBrand(ProviderContainer& container, QString brand, QPointer<QObject> context);

// The comparison's two sides and whether the preselection was tried.
struct CompareSides {
    std::optional<ModelValue> a;
    std::optional<ModelValue> b;
    bool preselectionTried = false;
};
// The first time rows arrive: side A becomes the first row whose brand and model equal `key`'s
// exactly (a missing one counts as ""); later arrivals change nothing.
void preselectOnce(CompareSides& sides, const std::vector<ModelValue>& rows,
                   const std::optional<ModelKey>& key);

} // namespace dadav
