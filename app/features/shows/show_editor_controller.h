// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;

inline const QString kShowFormIncomplete = QStringLiteral("Enter a show name and start date.");
inline const QString kShowWebsiteUnusable = QStringLiteral("That website link doesn't look right.");
inline const QString kShowAddFailed = QStringLiteral("Couldn't add the show. Please try again.");
inline const QString kShowEditFailed =
    QStringLiteral("Couldn\u2019t save the show. Your changes are still here. Please try again.");
inline const QString kShowEditLoadFailed = QStringLiteral("Couldn\u2019t load this show. Please try again.");

// The show form's three texts as typed.
struct ShowEditorFields {
    QString name;
    QString location;
    QString website;
};

// Adding a show to the directory (no id), or a staff member's correction of one (with its id). The
// screen owns it: once the screen is gone, late answers change nothing.
class ShowEditor final : public QObject {
    Q_OBJECT
public:
    ShowEditor(ProviderContainer& container, std::optional<QString> showId, QObject* parent = nullptr);

    [[nodiscard]] bool editing() const { return m_showId.has_value(); }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const ShowDates& dates() const { return m_dates; }

    // The calendars' days, today on the backend client's clock.
    [[nodiscard]] ShowDatePick startPick() const;
    [[nodiscard]] ShowDatePick endPick() const;
    // None of these changes anything while a save runs.
    void pickStart(const LocalDate& day);
    void pickEnd(const LocalDate& day);
    void clearEnd();

    // Editing: the show as the directory has it (a cached answer serves); `filled` hands its texts to
    // the form. `reload` reads it afresh.
    QCoro::Task<void> load();
    QCoro::Task<void> reload();
    // Refused on the form when the name or start date is missing or the website unusable; else
    // `createShow` or, for staff while the show is loaded, `updateShow`. On success the directory, the
    // show and the upcoming shows are read again and `saved` names the show's page; saving stays on.
    QCoro::Task<void> save(ShowEditorFields fields);

Q_SIGNALS:
    void changed();
    void filled(const ShowEditorFields& fields);
    void saved(const QString& showId);

private:
    [[nodiscard]] LocalDate today() const;

    ProviderContainer& m_container;
    std::optional<QString> m_showId;
    ShowDates m_dates;
    bool m_saving = false;
    bool m_loading = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
};

} // namespace dadav
