// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/creator_giveaway_card.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/giveaways/creator_giveaways_repository.h"

#include <QPointer>

namespace dadav {

// Works out what a hosted card and a past row say, and runs an in-app entry from the tap to the
// refreshed lists. The action is chosen first and steers the card's texts; its tests run in order,
// so an external giveaway beats hosting, hosting beats having entered, and a viewer who is in
// still sees that after entry closes. The controller keeps a busy flag and an error per giveaway
// id and signals each change. Its entry coroutine may outlive the controller, so it checks for
// that before touching members after the wait.
CreatorGiveawayAction creatorGiveawayAction(const CreatorGiveaway& giveaway, bool entered,
                                            const std::optional<QString>& viewerId, Timestamp now) {
    if (giveaway.isExternal())
        return CreatorGiveawayAction::EnterOnPlatform;
    if (viewerId && *viewerId == giveaway.hostUserId())
        return CreatorGiveawayAction::Hosting;
    if (entered)
        return CreatorGiveawayAction::Entered;
    return giveaway.isOpen(now) ? CreatorGiveawayAction::Enter : CreatorGiveawayAction::Closed;
}

CreatorGiveawayCardView creatorGiveawayCardView(const CreatorGiveaway& giveaway, int entries, bool entered,
                                                const std::optional<QString>& viewerId, Timestamp now) {
    CreatorGiveawayCardView view;
    view.byline = QStringLiteral("GIVEAWAY BY ") + giveaway.hostLabel().toUpper();
    view.title = giveaway.title();
    view.prize = giveaway.prize();
    view.label = giveaway.drawsLabel();
    view.action = creatorGiveawayAction(giveaway, entered, viewerId, now);
    switch (view.action) {
    case CreatorGiveawayAction::EnterOnPlatform:
        view.actionText = QStringLiteral("Enter on ") + giveaway.platform() + QStringLiteral(" →");
        // Returns before the entry count is appended below, so an external card's label holds the
        // draw time alone.
        return view;
    case CreatorGiveawayAction::Hosting:
        view.actionText = QStringLiteral("You're hosting");
        break;
    case CreatorGiveawayAction::Entered:
        view.actionText = QStringLiteral("You're in ✓");
        break;
    case CreatorGiveawayAction::Enter:
        view.actionText = QStringLiteral("Enter");
        break;
    case CreatorGiveawayAction::Closed:
        view.actionText = QStringLiteral("Entries closed");
        break;
    }
    // Reached by the in-app actions: 1 gives "1 entry", 0 and 12 give "0 entries" and "12
    // entries".
    view.label += QStringLiteral(" · %1 %2")
                      .arg(entries)
                      .arg(entries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
    return view;
}

QString creatorGiveawayCountdownLine(Timestamp drawsAt, Timestamp now) {
    const QString countdown = creatorGiveawayCountdown(drawsAt - now);
    // Compares with the exact text that `creatorGiveawayCountdown` returns at or past the draw. If
    // the wording changes there but not here, the line would read "Draws in Drawing now".
    return countdown == u"Drawing now" ? countdown : QStringLiteral("Draws in ") + countdown;
}

CreatorGiveawayPastRow creatorGiveawayPastRow(const CreatorGiveaway& giveaway,
                                              const QHash<QString, int>& counts) {
    CreatorGiveawayPastRow row;
    row.title = giveaway.title();
    row.byline = QStringLiteral("Giveaway by ") + giveaway.hostLabel();
    if (giveaway.isExternal()) {
        row.outcome = QStringLiteral("Drawn on ") + giveaway.platform();
        return row;
    }
    row.outcome = QStringLiteral("Won by ") + giveaway.winnerLabel();
    // The row's own total comes first and the count second, the reverse of
    // `composeCreatorGiveawayDetail`. With neither, the result is 0.
    const std::int64_t count = giveaway.totalEntries().value_or(counts.value(giveaway.id(), 0));
    row.entries = QString::number(count) + QStringLiteral(" entries");
    return row;
}

CreatorGiveawayEntryController::CreatorGiveawayEntryController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

void CreatorGiveawayEntryController::setState(const QString& id, CreatorGiveawayEntryState state) {
    // Stored before the signal, so a slot that calls `state(id)` sees the new value.
    m_states.insert(id, std::move(state));
    Q_EMIT stateChanged(id);
}

// The id is taken by value, so the coroutine owns its copy across the wait, whatever happens to
// the caller's string.
QCoro::Task<void> CreatorGiveawayEntryController::enter(QString id) {
    if (state(id).busy)
        co_return;
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    haptics->selectionClick();
    // Set before the first suspension, so a second tap on the same giveaway returns at the check
    // above. It also clears the error of an earlier try.
    setState(id, {.busy = true, .error = std::nullopt});
    const std::shared_ptr<CreatorGiveawaysRepository> repository =
        m_container.read(creatorGiveawaysRepositoryProvider);
    // Made before the wait, while `this` is certain to exist; it turns null if the controller is
    // destroyed meanwhile.
    const QPointer<CreatorGiveawayEntryController> alive(this);
    std::optional<QString> error;
    try {
        const Json reply = co_await repository->enter(id);
        const Json* ok = json::member(reply, "ok");
        if (ok && ok->is_boolean() && ok->get<bool>()) {
            // Outside the `alive` check, because `haptics` is a local shared pointer and does not
            // depend on the controller.
            haptics->mediumImpact();
            if (alive) {
                m_container.invalidate(creatorGiveawaysBrowseProvider);
                m_container.invalidate(creatorGiveawayDetailProvider(id));
            }
        } else {
            const Json* reason = json::member(reply, "reason");
            // The reason "closed" has its own text; a different, missing or non-text reason gives
            // the general failure message.
            const bool closed = reason && reason->is_string() && reason->get<std::string>() == "closed";
            error = closed ? kCreatorGiveawayClosed : kCreatorGiveawayEntryFailed;
        }
    } catch (...) {
        // C++ does not allow `co_await` inside a catch handler, so the error haptic is started
        // detached.
        runDetached(haptics->error(), QStringLiteral("hosted giveaway haptics"));
        logUiError(QStringLiteral("Creator giveaway entry failed"), std::current_exception());
        error = kCreatorGiveawayEntryFailed;
    }
    // Success, refusal and exception all meet here, so the busy flag is cleared in each case.
    // After a success `error` is still empty.
    if (alive)
        setState(id, {.busy = false, .error = error});
}

} // namespace dadav
