// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

class Clock;
class ProviderContainer;

// The directory's search: the applied text follows the field 250 ms after its last change,
// trimmed. A wait still pending when this object goes changes nothing.
class ShowsDirectorySearch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    explicit ShowsDirectorySearch(Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] const QString& applied() const { return m_applied; }
    // Each change restarts the wait.
    void setText(const QString& text);

Q_SIGNALS:
    void appliedChanged(const QString& text);

private:
    QCoro::Task<void> settle(std::uint64_t generation, QString text);

    Clock& m_clock;
    QString m_applied;
    std::uint64_t m_generation = 0;
};

// What the removal dialog answers: yes, no, or nothing (dismissed).
using ShowRemovalConfirm = std::function<QCoro::Task<std::optional<bool>>()>;

inline const QString kShowRemovalFailed = QStringLiteral("Couldn\u2019t remove the show. Please try again.");
inline const QString kListingDeletionFailed =
    QStringLiteral("Couldn't delete that listing. Please try again.");

// A staff member's removal of a show from its page. The page owns it: once it is gone, late
// answers change nothing on screen.
class ShowRemoval final : public QObject {
    Q_OBJECT
public:
    ShowRemoval(ProviderContainer& container, QString showId, QObject* parent = nullptr);

    [[nodiscard]] bool removing() const { return m_removing; }

    // Nothing while a removal runs or for a member who is not staff (read now). Asks `confirm`;
    // only a yes while the member is still staff removes the show. Then every directory read, the
    // show, every listings read and the upcoming shows are read again, a heavy haptic plays and
    // `removed` asks for "/shows". A failure is logged and shown as kShowRemovalFailed.
    QCoro::Task<void> run(ShowRemovalConfirm confirm);

Q_SIGNALS:
    void changed();
    void removed();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    QString m_showId;
    bool m_removing = false;
};

using ListingDeletionConfirm = std::function<QCoro::Task<bool>()>;

// The deletion of the member's own listing from a show page, after `confirm` says yes; the page's
// listings and the upcoming shows are read again and a heavy haptic plays. On failure: the error
// haptic, the log and kListingDeletionFailed.
class ListingDeletion final : public QObject {
    Q_OBJECT
public:
    ListingDeletion(ProviderContainer& container, ShowListingsKey page, QObject* parent = nullptr);

    QCoro::Task<void> run(QString listingId, ListingDeletionConfirm confirm);

Q_SIGNALS:
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    ShowListingsKey m_page;
};

} // namespace dadav
