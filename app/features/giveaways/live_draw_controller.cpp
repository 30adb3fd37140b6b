// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/live_draw_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/platform/qt_app_lifecycle.h"
#include "core/state/provider_container.h"
#include "core/time/timestamp.h"
#include "features/giveaways/giveaways_repository.h"
#include "features/inbox/inbox_repository.h"

#include <QPointer>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Follows live draws by polling the site and turns each attempt into a card with a countdown.
// poll() stores the attempts and the server's clock offset, then arms the next poll after a pause;
// a separate ticker only emits changed(), and cards() recomputes the seconds left on demand. act()
// posts the viewer's action and raises m_generation, so that a poll overlapping it cannot put
// older data back. Both loops run only while active() holds and end through a future that is
// completed. Coroutines check a QPointer after waiting, as the controller may be gone by then.
std::optional<QString> attemptText(const Json& attempt, std::string_view key) {
    const Json* value = json::member(attempt, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A missing key and a null both count as absent; other values, even an empty string, count as
// present. The stage of an attempt is read this way from confirmed_at and claimed_at.
bool attemptHas(const Json& attempt, std::string_view key) {
    const Json* value = json::member(attempt, key);
    return value && !value->is_null();
}

// Title and prize sit in an object nested under "giveaways"; without that object, or without a
// text in it, the card gets an empty string.
QString giveawayText(const Json& attempt, std::string_view key) {
    const Json* giveaway = json::member(attempt, "giveaways");
    if (!giveaway || !giveaway->is_object())
        return {};
    return attemptText(*giveaway, key).value_or(QString());
}

const char* const kActionFailed = "Unable to continue. Retry now.";
const char* const kActionOffline = "Check your connection and retry before the timer expires.";

} // namespace

// Minutes are not padded and seconds are: 125 gives 2:05 and 60 gives 1:00. Expects a value of 0
// or more, which secondsLeft() ensures.
QString liveDrawTimerText(int seconds) {
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A confirmed attempt wins over the clock, so it stays verified after the deadline. Otherwise the
// time left decides between expired and the two open stages, unclaimed and claimed. `viewer` is
// the signed-in member, or none.
LiveDrawCard liveDrawCard(const Json& attempt, const std::optional<QString>& viewer, int secondsLeft) {
    LiveDrawCard card;
    card.attemptId = attemptText(attempt, "id").value_or(QString());
    card.giveawayId = attemptText(attempt, "giveaway_id").value_or(QString());
    card.title = giveawayText(attempt, "title");
    card.prize = giveawayText(attempt, "prize");
    card.winnerName = attemptText(attempt, "winner_name").value_or(QString());
    const bool confirmed = attemptHas(attempt, "confirmed_at");
    const bool claimed = attemptHas(attempt, "claimed_at");
    const bool timeLeft = secondsLeft > 0;
    // The test for a viewer comes first because two empty optionals compare equal: an attempt
    // without user_id would otherwise count as belonging to a signed-out viewer.
    const bool mine = viewer && attemptText(attempt, "user_id") == viewer;
    card.timer = confirmed ? QStringLiteral("VERIFIED!") : liveDrawTimerText(secondsLeft);
    if (confirmed)
        card.status = QStringLiteral("Winner verified. Open your private shipping link in the DADAV inbox.");
    else if (timeLeft && claimed)
        card.status = QStringLiteral("Claimed — awaiting verification");
    else if (timeLeft)
        card.status = QStringLiteral("Selected — awaiting claim");
    else
        card.status = QStringLiteral("Time expired. The host can draw another entrant.");
    // Outside this block the code and the claim, help, check and sign-in flags keep their
    // defaults, so a verified or expired card offers none of these steps.
    if (!confirmed && timeLeft) {
        card.instructions =
            claimed
                ? QStringLiteral("You have four minutes from claiming. Put this code in your YouTube channel "
                                 "description and save it. Check your description in DADAV before the timer "
                                 "expires. Correct any typo and retry.")
                : QStringLiteral(
                      "Claim within two minutes. Then you have four minutes to put this code in your "
                      "YouTube channel description and verify it.");
        card.code = attemptText(attempt, "verification_code");
        // Copying needs both the viewer's own attempt and a code. Claim and check exclude each
        // other: before claimed_at is set the winner can claim, afterwards check.
        card.copyCode = mine && card.code.has_value();
        card.claim = mine && !claimed;
        card.help = mine && claimed;
        card.check = mine && claimed;
        card.signIn = !viewer;
    }
    // Set outside the block above, since shipping matters once the attempt is confirmed, whatever
    // the timer says.
    card.shipping = mine && confirmed;
    return card;
}

LiveDrawController::LiveDrawController(Services services)
    : m_services(std::move(services)) {
    // The lifecycle service is optional; without it m_resumed keeps its initial value. Passing
    // `this` as the context ends the connection together with the controller.
    if (m_services.lifecycle) {
        m_resumed = m_services.lifecycle->state() == AppLifecycleState::Resumed;
        connect(m_services.lifecycle.get(), &AppLifecycle::stateChanged, this,
                [this](AppLifecycleState state) { lifecycleChanged(state); });
    }
}

// Completing both futures makes the sleeping loops wake and return instead of waiting out their
// pause.
LiveDrawController::~LiveDrawController() {
    cancelPoll();
    stopTicker();
}

void LiveDrawController::start() {
    // Queued, so the first poll begins from the event loop and not inside the caller; the call is
    // dropped if the controller is destroyed before then.
    QMetaObject::invokeMethod(
        this, [this] { runDetached(poll(), QStringLiteral("Live draw poll")); }, Qt::QueuedConnection);
    ensureTicker();
}

void LiveDrawController::lifecycleChanged(AppLifecycleState state) {
    m_resumed = state == AppLifecycleState::Resumed;
    activeChanged();
}

void LiveDrawController::setShown(bool shown) {
    // Without this return, a repeated value would cancel the pending pause and poll at once.
    if (m_shown == shown)
        return;
    m_shown = shown;
    activeChanged();
}

void LiveDrawController::activeChanged() {
    // The pending pause goes first in both directions. When active again, a fresh poll runs
    // immediately and arms the next pause itself; if one is still in flight, poll() returns and
    // the running one carries on.
    cancelPoll();
    if (!active()) {
        stopTicker();
        return;
    }
    runDetached(poll(), QStringLiteral("Live draw poll"));
    ensureTicker();
}

void LiveDrawController::stopTicker() {
    // The member is emptied before complete() runs, so code woken by it already finds no ticker.
    // cancelPoll() works the same way.
    if (m_ticker)
        std::exchange(m_ticker, std::nullopt)->complete();
}

void LiveDrawController::cancelPoll() {
    if (m_pollTimer)
        std::exchange(m_pollTimer, std::nullopt)->complete();
}

void LiveDrawController::armPoll() {
    // Ends an earlier pause first, so that only one chain of polls is kept going.
    cancelPoll();
    m_pollTimer.emplace();
    runDetached(pollAfterPause(m_pollTimer->future()), QStringLiteral("Live draw poll"));
}

QCoro::Task<void> LiveDrawController::pollAfterPause(SharedFuture<void> stop) {
    QPointer<LiveDrawController> self(this);
    // Taken before waiting, because m_services must not be read once the controller may be gone.
    // The clock itself has to outlive the wait.
    Clock& clock = *m_services.clock;
    // sleepUnless() yields true when the full pause has passed and false when `stop` was completed
    // first.
    if (!(co_await clock.sleepUnless(kPollPause, stop)) || !self)
        co_return;
    m_pollTimer.reset();
    co_await poll();
}

void LiveDrawController::ensureTicker() {
    // One ticker at a time, and none without attempts, as there would be no countdown to redraw.
    // That is why poll() calls this again after storing its list.
    if (m_ticker || !active() || m_attempts.empty())
        return;
    m_ticker.emplace();
    runDetached(tick(m_ticker->future()), QStringLiteral("Live draw ticker"));
}

QCoro::Task<void> LiveDrawController::tick(SharedFuture<void> stop) {
    QPointer<LiveDrawController> self(this);
    Clock& clock = *m_services.clock;
    while (co_await clock.sleepUnless(kTick, stop)) {
        if (!self)
            co_return;
        if (!active() || m_attempts.empty()) {
            // Clearing the member lets ensureTicker() start a new loop later; left set, it would
            // block every restart.
            m_ticker.reset();
            co_return;
        }
        Q_EMIT changed();
    }
}

// Takes the server to have read its clock halfway through the request. Sent at 12:00:00.000 and
// answered at 12:00:00.400 with server_now 12:00:10.200, the midpoint is 12:00:00.200 and the
// offset 10 seconds.
void LiveDrawController::setOffset(const Json& reply, Timestamp start) {
    const Timestamp serverNow = Timestamp::parse(json::text(reply, "server_now"));
    const auto elapsed = std::chrono::floor<std::chrono::milliseconds>(m_services.clock->nowUtc() - start);
    const std::chrono::milliseconds half(elapsed.count() / 2);
    m_offset = serverNow - (start + half);
}

QCoro::Task<void> LiveDrawController::poll() {
    if (m_polling || !active())
        co_return;
    QPointer<LiveDrawController> self(this);
    m_polling = true;
    const Timestamp start = m_services.clock->nowUtc();
    // act() raises the counter when it starts and again when its reply is applied. A poll that
    // began before either point finds another number and drops its reply without an error.
    const int generation = m_generation;
    try {
        const Json reply =
            co_await ApiCall::json(*m_services.api, ApiClient::request("GET", kGiveawayPresencePath));
        if (self && generation == m_generation) {
            const Json* list = json::member(reply, "attempts");
            if (!list || !list->is_array())
                throw JsonFormatError("attempts", "The live draw's answer must hold a list of attempts.");
            std::vector<Json> next;
            QSet<QString> giveaways;
            for (const Json& attempt : *list) {
                if (!attempt.is_object())
                    throw JsonFormatError("attempts", "An attempt must be an object.");
                const QString giveaway = attemptText(attempt, "giveaway_id").value_or(QString());
                // The first attempt listed for a giveaway is kept and later ones are skipped.
                // Attempts without a giveaway_id share the empty key, so just one of them stays.
                if (giveaways.contains(giveaway))
                    continue;
                giveaways.insert(giveaway);
                next.push_back(attempt);
            }
            // Comparing with the held list refreshes the inbox once per confirmation, not on each
            // poll. On the first poll nothing is held, so an attempt already confirmed counts as
            // new.
            QSet<QString> confirmedBefore;
            for (const Json& attempt : m_attempts) {
                if (attemptHas(attempt, "confirmed_at"))
                    confirmedBefore.insert(attemptText(attempt, "id").value_or(QString()));
            }
            const bool newlyConfirmed = std::any_of(next.begin(), next.end(), [&](const Json& attempt) {
                return attemptHas(attempt, "confirmed_at") &&
                       !confirmedBefore.contains(attemptText(attempt, "id").value_or(QString()));
            });
            // Runs before the list is replaced: if reading the server's time throws, the old
            // attempts and offset remain.
            setOffset(reply, start);
            m_attempts = std::move(next);
            m_pollError.reset();
            if (newlyConfirmed && m_services.refreshInbox)
                m_services.refreshInbox();
            ensureTicker();
            Q_EMIT changed();
        }
    } catch (const std::exception&) {
        // The attempts stay in place, so the cards go on counting down under the notice until a
        // later poll clears it.
        if (self) {
            m_pollError = kLiveDrawReconnecting;
            Q_EMIT changed();
        }
    }
    if (!self)
        co_return;
    // Cleared after success, failure and a dropped reply alike; otherwise poll() would return at
    // its first check from then on. While inactive nothing is armed, and activeChanged() polls
    // again on return.
    m_polling = false;
    if (active())
        armPoll();
}

QCoro::Task<void> LiveDrawController::act(Json attempt, QString viewerId, QString action,
                                          std::optional<QString> channel) {
    // A second action during a running one is ignored, not queued.
    if (m_busy)
        co_return;
    QPointer<LiveDrawController> self(this);
    const Timestamp start = m_services.clock->nowUtc();
    m_busy = true;
    m_message.reset();
    ++m_generation;
    Q_EMIT changed();
    const QString id = attemptText(attempt, "id").value_or(QString());
    Json body{{"action", toStdString(action)}, {"id", toStdString(id)}, {"viewer_id", toStdString(viewerId)}};
    if (channel)
        body["channel"] = toStdString(channel->trimmed());
    // Reads m_services through `this`, so callers must test `self` first. A reply for a member who
    // has since changed is neither applied nor shown as a message.
    const auto sameViewer = [this, viewerId] { return m_services.member() == viewerId; };
    try {
        const Json reply = co_await ApiCall::json(
            *m_services.api, ApiClient::request("POST", kGiveawayPresencePath, std::move(body)));
        if (self && sameViewer()) {
            const Json* updated = json::member(reply, "attempt");
            if (!updated || !updated->is_object())
                throw JsonFormatError("attempt", "The live draw's answer must hold the attempt.");
            if (attemptHas(*updated, "confirmed_at") && m_services.refreshInbox)
                m_services.refreshInbox();
            // Second raise: it also discards a poll that started while the action was in flight
            // and may hold the state from before it.
            ++m_generation;
            setOffset(reply, start);
            // Replaces the held attempt with the same id, so the card changes without waiting for
            // the next poll; an id not in the list adds nothing.
            for (Json& held : m_attempts) {
                if (attemptText(held, "id") == attemptText(*updated, "id"))
                    held = *updated;
            }
            Q_EMIT changed();
        }
    } catch (const ApiException& e) {
        if (self && sameViewer()) {
            // An object as body means the server gave a reason, so its message is shown, or the
            // general text if it has none. Without one, the advice is to check the connection.
            if (e.body() && e.body()->is_object()) {
                const std::optional<QString> text = attemptText(*e.body(), "message");
                m_message = text.value_or(QString::fromUtf8(kActionFailed));
            } else {
                m_message = QString::fromUtf8(kActionOffline);
            }
        }
    } catch (const std::exception&) {
        if (self && sameViewer())
            m_message = QString::fromUtf8(kActionOffline);
    }
    if (!self)
        co_return;
    // Done even when the viewer has changed, or further actions would stay blocked.
    m_busy = false;
    Q_EMIT changed();
}

int LiveDrawController::secondsLeft(const Json& attempt) const {
    // Once present, the verification deadline replaces the one for claiming. With neither, or with
    // an unreadable time, the result is 0 and the card shows as expired.
    const std::optional<QString> deadline = attemptText(attempt, "verification_expires_at")
                                                ? attemptText(attempt, "verification_expires_at")
                                                : attemptText(attempt, "expires_at");
    const std::optional<Timestamp> at =
        deadline ? Timestamp::tryParse(deadline->toStdString()) : std::nullopt;
    if (!at)
        return 0;
    const auto remaining =
        std::chrono::floor<std::chrono::milliseconds>(*at - (m_services.clock->nowUtc() + m_offset));
    // Rounded up, so 0 appears only when the deadline is reached: 1 ms left still shows 1, and
    // 61,200 ms shows 62. The clamp then holds the value within 120 seconds before the claim and
    // 240 after, so 123 before a claim shows as 120.
    const int seconds = static_cast<int>(std::ceil(static_cast<double>(remaining.count()) / 1000.0));
    const int window = attemptHas(attempt, "claimed_at") ? 240 : 120;
    return std::clamp(seconds, 0, window);
}

std::vector<LiveDrawCard> LiveDrawController::cards() const {
    std::vector<LiveDrawCard> out;
    out.reserve(m_attempts.size());
    // Read once, so that the whole list is built for the same viewer.
    const std::optional<QString> member = m_services.member();
    for (const Json& attempt : m_attempts)
        out.push_back(liveDrawCard(attempt, member, secondsLeft(attempt)));
    return out;
}

// The container is captured by reference and the clock kept as a plain pointer, so both must
// outlive the services returned here.
LiveDrawController::Services liveDrawServices(ProviderContainer& container, Clock& clock) {
    const std::shared_ptr<BackendClient> backend = container.read(supabaseProvider);
    std::weak_ptr<BackendClient> weak = backend;
    return {
        .api = container.read(apiClientProvider),
        .member = [weak]() -> std::optional<QString> {
            // The weak pointer keeps these services from holding the backend client alive; once it
            // is gone, the answer is that nobody is signed in.
            const std::shared_ptr<BackendClient> alive = weak.lock();
            return alive ? signedInUserId(*alive) : std::nullopt;
        },
        .lifecycle = container.read(appLifecycleProvider),
        .refreshInbox =
            [&container] {
                container.invalidate(giveawayClaimsProvider);
                container.invalidate(inboxCountsProvider);
                container.invalidate(inboxActivityProvider);
            },
        .clock = &clock,
    };
}

} // namespace dadav
