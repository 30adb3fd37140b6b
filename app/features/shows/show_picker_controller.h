// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/show.h"
#include "features/shows/shows_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class ProviderContainer;

inline const QString kNewShowIncomplete = QStringLiteral("Choose a show name and start date.");

// What the picker hands the listing editor: a show of the directory, or a new show to add with the
// listing.
struct ShowPickerSelection {
    std::optional<Show> show;
    std::optional<ShowDraft> draft;
};

// The directory's search for the picker.
using ShowSearch = std::function<QCoro::Task<std::vector<Show>>(QString text)>;

// The show picker: a search 250 ms after the last change of at least two characters, whose answer
// counts only while the field still holds the text searched, and the form of a show that is not in
// the directory yet. The picker owns it: a wait or answer after it is gone changes nothing.
class ShowPickerSearch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    ShowPickerSearch(ProviderContainer& container, Clock& clock, ShowSearch search,
                     QObject* parent = nullptr);

    [[nodiscard]] const std::vector<Show>& results() const { return m_results; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] bool searched() const { return m_searched; }
    [[nodiscard]] bool describing() const { return m_describing; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const ShowDates& dates() const { return m_dates; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // The "+ Add “…” as a new show" panel: a finished search without results, the form closed.
    [[nodiscard]] bool offersNewShow() const;

    // Each change of the field.
    void setText(const QString& text);
    void describeNewShow();
    [[nodiscard]] ShowDatePick startPick() const;
    [[nodiscard]] ShowDatePick endPick() const;
    void pickStart(const LocalDate& day);
    void pickEnd(const LocalDate& day);

    // A medium haptic and `selected` with the show.
    void choose(const Show& show);
    // Refused without a trimmed name or a start date; else `selected` with the new show's draft (the
    // location and website as typed).
    void useNewShow(const QString& name, const QString& location, const QString& website);

Q_SIGNALS:
    void changed();
    void selected(const ShowPickerSelection& selection);

private:
    QCoro::Task<void> run(std::uint64_t generation, QString text);

    ProviderContainer& m_container;
    Clock& m_clock;
    ShowSearch m_search;
    std::uint64_t m_generation = 0;
    QString m_text;
    std::vector<Show> m_results;
    bool m_searching = false;
    bool m_searched = false;
    bool m_describing = false;
    ShowDates m_dates;
    std::optional<QString> m_error;
};

} // namespace dadav
