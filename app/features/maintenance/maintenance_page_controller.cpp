// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_page_controller.h"

#include "core/api/api_exception.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "data/pretty.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_repository.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace dadav {

namespace {

// Carries out the writes of one item's maintenance page and reports how each went. Every operation
// wraps a repository call in an action, prepares its success message where it has one, and hands
// both to run. That wrapper lets one write through at a time, turns exceptions into a toast, and
// refreshes the affected providers after a success. The free functions parse the interval, word
// the messages and answer questions about a session's cost.
bool carriesNumber(const Json& entry, const char* column) {
    const auto it = entry.is_object() ? entry.find(column) : entry.end();
    return it != entry.end() && it->is_number();
}

// Looser than the number test above: a cost stored as the text "3" counts as a value here but adds
// nothing to a session's sum.
bool carriesValue(const Json& entry, const char* column) {
    const auto it = entry.is_object() ? entry.find(column) : entry.end();
    return it != entry.end() && !it->is_null();
}

// The count is known only once the write is done, so the message goes back through `message`.
QCoro::Task<void> applyAndRemember(MaintenanceRepository& repository, QString knifeId,
                                   std::shared_ptr<QString> message) {
    // If the write throws, the shared text stays empty and run reports the failure instead.
    const int created = co_await repository.applyRecommended(knifeId);
    *message = maintenanceAppliedMessage(created);
}

} // namespace

std::optional<int> maintenanceIntervalDays(const QString& text) {
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    // Text such as "12.5" or "" already fails the conversion, so the range test only has to turn
    // away whole numbers such as 0 and 3651.
    if (!ok || days < 1 || days > 3650)
        return std::nullopt;
    return days;
}

QString maintenanceMarkDoneMessage(const Reminder& reminder) {
    return pretty(reminder.actionType) + QStringLiteral(" logged \u2014 next due in ") +
           QString::number(reminder.intervalDays) + QStringLiteral("d.");
}

QString maintenanceRemovedMessage(const Reminder& reminder) {
    return pretty(reminder.actionType) + QStringLiteral(" reminder removed.");
}

QString maintenanceAppliedMessage(int created) {
    return QStringLiteral("Recommended schedule applied (") + QString::number(created) +
           QStringLiteral(" reminders).");
}

bool maintenanceEntryMovesCost(const Json& entry, const std::vector<Json>& session) {
    // The session includes the entry itself, so at least two entries are needed for another one to
    // take over the values.
    return session.size() >= 2 && (carriesValue(entry, "cost") || carriesValue(entry, "duration_minutes"));
}

std::optional<double> maintenanceSessionCost(const std::vector<Json>& session) {
    // Starts as none rather than zero, so a session with a single cost of 0 gives 0.0 while one
    // without numeric costs gives none. Costs of 10 and 2.5 give 12.5.
    std::optional<double> sum;
    for (const Json& entry : session) {
        if (carriesNumber(entry, "cost"))
            sum = sum.value_or(0.0) + entry.at("cost").get<double>();
    }
    return sum;
}

MaintenancePageController::MaintenancePageController(ProviderContainer& container, QString knifeId,
                                                     QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_knifeId(std::move(knifeId))
    , m_knifeIdValid(isMaintenanceItemId(m_knifeId)) {}

void MaintenancePageController::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

// The first two providers are keyed by this item; the activity and the inbox counts are not, yet
// they are invalidated with it.
void MaintenancePageController::refresh() {
    m_container.invalidate(maintenanceRemindersProvider(m_knifeId));
    m_container.invalidate(maintenanceLogProvider(m_knifeId));
    m_container.invalidate(maintenanceActivityProvider);
    m_container.invalidate(inboxCountsProvider);
}

QCoro::Task<void> MaintenancePageController::run(Action action, std::optional<QString> okMessage) {
    std::shared_ptr<QString> noLaterMessage;
    co_await run(std::move(action), std::move(okMessage), std::move(noLaterMessage));
}

QCoro::Task<void> MaintenancePageController::run(Action action, std::optional<QString> okMessage,
                                                 std::shared_ptr<QString> laterMessage) {
    // Taken before the first suspension, because the page may destroy the controller while the
    // write is under way. After each await the members may be used only once this pointer has been
    // checked.
    QPointer<MaintenancePageController> self(this);
    // Refused calls end silently, with no signal and no toast. Nothing suspends between this test
    // and setBusy(true), so a second call on the same thread already finds the flag set.
    if (m_busy || !m_knifeIdValid)
        co_return;
    setBusy(true);
    // Held in the coroutine's own frame, so the repository and the haptics stay alive for the rest
    // of the write even if the controller goes.
    const std::shared_ptr<MaintenanceRepository> repository = m_container.read(maintenanceRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    // Failures are only recorded in the handlers, since C++ does not allow co_await inside a catch
    // block and the error haptics have to be awaited.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> write = action(*repository);
        co_await std::move(write);
    } catch (const ApiException& error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Failed: ") + failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        QCoro::Task<void> pattern = haptics->error();
        co_await std::move(pattern);
        // The haptic pattern is a second suspension, so the page may have gone since the check
        // above.
        if (!self)
            co_return;
        Q_EMIT toast(*failure, true);
    } else {
        haptics->heavyImpact();
        // An empty later text leaves okMessage as it was.
        if (laterMessage && !laterMessage->isEmpty())
            okMessage = *laterMessage;
        if (okMessage)
            Q_EMIT toast(*okMessage, false);
        // Comes before busy ends, so the data is already marked stale when the controls are
        // enabled again.
        refresh();
    }
    setBusy(false);
}

// Every lambda and message is named before it is awaited: GCC 12 may destroy a temporary of a
// co_await expression twice (core/async's README).
QCoro::Task<void> MaintenancePageController::markDone(Reminder reminder) {
    // Worded from the reminder as it was before the write; a sharpening reminder of 90 days gives
    // "Sharpening logged — next due in 90d."
    std::optional<QString> message = maintenanceMarkDoneMessage(reminder);
    Action action = [id = m_knifeId, type = reminder.actionType](MaintenanceRepository& r) {
        return r.logAction(id, type);
    };
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::toggle(Reminder reminder) {
    // Sends the opposite of the state in the reminder passed in, not of a freshly read one.
    Action action = [id = reminder.id, enabled = !reminder.enabled](MaintenanceRepository& r) {
        return r.setEnabled(id, enabled);
    };
    // Left empty, so a success shows no toast and only the haptic and the refresh follow.
    std::optional<QString> message;
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::setInterval(Reminder reminder, int intervalDays) {
    // The interval goes out as given, even when unchanged; a refusal by the server surfaces as the
    // failure toast.
    Action action = [id = reminder.id, intervalDays](MaintenanceRepository& r) {
        return r.setInterval(id, intervalDays);
    };
    std::optional<QString> message;
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::remove(Reminder reminder) {
    Action action = [id = reminder.id](MaintenanceRepository& r) { return r.remove(id); };
    std::optional<QString> message = maintenanceRemovedMessage(reminder);
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::applyRecommended() {
    // Shared between the action, which fills it after the write, and run, which reads it once the
    // action has finished.
    auto later = std::make_shared<QString>();
    Action action = [id = m_knifeId, later](MaintenanceRepository& r) {
        return applyAndRemember(r, id, later);
    };
    std::optional<QString> message;
    co_await run(std::move(action), std::move(message), std::move(later));
}

QCoro::Task<void> MaintenancePageController::addReminder(QString actionType, int intervalDays) {
    Action action = [id = m_knifeId, actionType, intervalDays](MaintenanceRepository& r) {
        return r.addReminder(id, actionType, intervalDays);
    };
    std::optional<QString> message = maintenance_page_text::kReminderSaved;
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::deleteEntry(Json entry) {
    const auto it = entry.is_object() ? entry.find("id") : entry.end();
    // An entry without a text id can't be addressed, so this ends before run and the busy flag
    // never changes.
    if (it == entry.end() || !it->is_string())
        co_return;
    Action action = [id = m_knifeId, entryId = QString::fromStdString(it->get<std::string>())](
                        MaintenanceRepository& r) { return r.deleteEntry(id, entryId); };
    std::optional<QString> message = maintenance_page_text::kEntryDeleted;
    co_await run(std::move(action), std::move(message));
}

QCoro::Task<void> MaintenancePageController::add(std::vector<Json> entries, QString message) {
    // The entries move into the closure and go to the repository in one call, so the whole session
    // is a single write with one message.
    Action action = [id = m_knifeId, entries = std::move(entries)](MaintenanceRepository& r) {
        return r.logEntries(id, entries);
    };
    std::optional<QString> ok = std::move(message);
    co_await run(std::move(action), std::move(ok));
}

} // namespace dadav
