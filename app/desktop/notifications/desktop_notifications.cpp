// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifications/desktop_notifications.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/errors/ui_error_log.h"
#include "core/prefs/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <utility>

namespace dadav {

namespace {

// Polls a member's inbox activity and turns what is new into one system notification. setAccount
// and enable start a detached run, which polls and then arms a timer; its firing polls and arms
// again for as long as m_generation keeps its value. Polls queue on m_pollChain and reach
// pollOnce, which filters the activity against m_known and m_feedAlerts and hands the rest to
// deliver. reset raises m_generation, and coroutines compare member and generation after their
// waits to learn that they are outdated. Clicks return through handleTap, which acts only on
// payloads made for the current member.
Q_LOGGING_CATEGORY(lcDesktopAlerts, "dadav.desktop.alerts")

QString errorText(const std::exception_ptr& error) {
    return describeUiError(error, QStringLiteral("unknown error"));
}

void logLine(const QString& line) {
    qCWarning(lcDesktopAlerts).noquote() << line;
}

// The creation time is part of the key, so a known id that comes back with a new time counts as a
// new item. A missing time leaves the key ending in a colon.
QString activityKey(const ActivityItem& item) {
    return activityTypeName(item.type) + QLatin1Char(':') + item.id + QLatin1Char(':') +
           item.createdAt.value_or(QString());
}

// Gives withTimeout a task of its own to bound, while the shared future stays available to the
// settle callback in deliver.
QCoro::Task<void> awaitShared(SharedFuture<void> future) {
    co_await future;
}

// A poll step that runs once `previous` has ended, whatever its outcome, and settles `done` when
// it ends, so that the chain never holds an error.
QCoro::Task<void> chained(SharedFuture<void> previous, std::function<QCoro::Task<void>()> step,
                          Completer<void> done) {
    try {
        co_await previous;
    } catch (...) {
    }
    try {
        co_await step();
    } catch (...) {
        // Completed before the rethrow: the next poll waits on `done` and would hang without it,
        // while this poll's caller still receives the error.
        done.complete();
        throw;
    }
    done.complete();
}

// Several items share one text with their count, so 3 gives "3 new inbox alerts"; a single item is
// described by its type.
QString alertText(std::size_t count, ActivityType type) {
    if (count > 1)
        return QString::number(count) + QStringLiteral(" new inbox alerts");
    switch (type) {
    case ActivityType::friendRequest:
        return QStringLiteral("New friend request");
    case ActivityType::message:
        return QStringLiteral("New message");
    case ActivityType::comparisonInvite:
        return QStringLiteral("New vault comparison invite");
    case ActivityType::maintenance:
        return QStringLiteral("Maintenance reminder due");
    }
    return {};
}

} // namespace

// `preferences` is copied into m_preferences and only then moved into m_feedAlerts. Members are
// initialised in declaration order, so m_preferences has to stay declared before m_feedAlerts. The
// clock is kept as a plain pointer and must outlive the service and its timers.
DesktopNotifications::DesktopNotifications(DesktopNotificationOps ops,
                                           std::shared_ptr<Preferences> preferences, Clock& clock,
                                           QString siteUrl)
    : m_ops(std::move(ops))
    , m_preferences(preferences)
    , m_clock(&clock)
    , m_siteUrl(std::move(siteUrl))
    , m_feedAlerts(std::move(preferences), clock) {}

QString DesktopNotifications::prefKey(const QString& memberId) {
    return QStringLiteral("desktop_alerts_enabled:") + memberId;
}

std::optional<QString> DesktopNotifications::routeForTap(const std::optional<QString>& payload,
                                                         const std::optional<QString>& memberId) {
    if (!payload || !memberId)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // An absent key reads as an undefined value, which isString rejects below. The uid comparison
    // keeps a notification left over from another account from opening anything.
    const QJsonValue uid = object.value(QLatin1String("uid"));
    const QJsonValue route = object.value(QLatin1String("route"));
    if (!uid.isString() || uid.toString() != *memberId || !route.isString())
        return std::nullopt;
    // Matches the whole route: "/messages/friends" and "/vault/a1/maintenance" pass, "/vault/a1"
    // does not. The creators route takes either no query or a `v` of exactly 11 characters.
    // Static, so the pattern is built once.
    static const QRegularExpression alertRoute(
        QStringLiteral("^/(inbox|messages/[\\w-]+|vault/[\\w-]+/maintenance|market/"
                       "drops|creators(\\?v=[A-Za-z0-9_-]{11})?)$"));
    const QString text = route.toString();
    // The end anchor must not let a trailing line feed through.
    if (text.endsWith(QLatin1Char('\n')) || !alertRoute.match(text).hasMatch())
        return std::nullopt;
    return text;
}

// The member alone is not enough: after a switch from A to B and back to A it matches again, but
// the generation has moved on. Callers take both values before a wait and compare them after it.
bool DesktopNotifications::stale(const std::optional<QString>& member, int generation) const {
    return member != m_userId || generation != m_generation;
}

// A member with no stored choice counts as off.
bool DesktopNotifications::storedOn(const QString& member) const {
    return m_preferences->getBool(prefKey(member)).value_or(false);
}

// With m_known empty, the next pollOnce takes the inbox it finds as its baseline and shows
// nothing. The member, the poll chain, the initialisation attempt and the id counter are kept.
void DesktopNotifications::reset() {
    ++m_generation; // also retires the armed timer
    m_known.reset();
    m_feedAlerts.reset();
    m_failures = 0;
}

// Errors and timeouts end here in the log, so setAccount and disable go on when old notifications
// cannot be removed.
QCoro::Task<void> DesktopNotifications::clear() {
    try {
        co_await withTimeout(*m_clock, m_ops.cancelAll(), kLimit);
    } catch (...) {
        logLine(QStringLiteral("desktop alerts clear failed: ") + errorText(std::current_exception()));
    }
}

// The first caller stores its attempt in m_ready before waiting, so callers that arrive meanwhile
// join it instead of initialising twice.
QCoro::Task<void> DesktopNotifications::ensureReady() {
    if (!m_ready) {
        const SharedFuture<void> attempt = share(m_ops.initialize());
        m_ready = attempt;
        // Held weakly, so that a pending attempt does not keep the service alive.
        std::weak_ptr<DesktopNotifications> weak = weak_from_this();
        attempt.onSettled([weak, attempt] {
            // A failed attempt is forgotten, so that the next call tries again.
            auto self = weak.lock();
            // The comparison keeps a late callback from dropping a newer attempt that has taken
            // this one's place.
            if (self && attempt.hasError() && self->m_ready == attempt)
                self->m_ready.reset();
        });
        co_await attempt;
        co_return;
    }
    // A copy, because m_ready can be reset while this waits.
    const SharedFuture<void> ready = *m_ready;
    co_await ready;
}

QCoro::Task<void> DesktopNotifications::setAccount(std::optional<QString> memberId) {
    // An empty id means signed out, the same as none.
    if (memberId && memberId->isEmpty())
        memberId.reset();
    // Setting the same member again leaves the running poll loop and its baseline alone.
    if (memberId == m_userId)
        co_return;
    auto self = shared_from_this();
    const bool hadMember = m_userId.has_value();
    reset();
    m_userId = memberId;
    // Read after reset, which has just changed it; an earlier value would make the stale check
    // below end this call.
    const int generation = m_generation;
    // This wait can last up to kLimit, and another switch may come in meanwhile. The check after
    // it then leaves polling to the newer call.
    if (hadMember)
        co_await clear();
    if (!memberId || stale(memberId, generation))
        co_return;
    if (storedOn(*memberId))
        runDetached(run(), QStringLiteral("desktop alerts poll failed"));
}

QCoro::Task<bool> DesktopNotifications::enable() {
    const std::optional<QString> member = m_userId;
    if (!member)
        co_return false;
    auto self = shared_from_this();
    const int generation = m_generation;
    try {
        co_await withTimeout(*m_clock, ensureReady(), kLimit);
        if (!co_await m_ops.requestPermission())
            co_return false;
    } catch (...) {
        logLine(QStringLiteral("desktop alerts enable failed: ") + errorText(std::current_exception()));
        co_return false;
    }
    // Without this check, a permission answer that arrives after an account switch would still
    // turn alerts on for the member who left.
    if (stale(member, generation))
        co_return false;
    m_preferences->setBool(prefKey(*member), true);
    if (stale(member, generation))
        co_return false;
    // Ends a loop left from an earlier enable, so that two never run side by side. It has to
    // precede run, which reads the generation as it starts.
    reset();
    runDetached(run(), QStringLiteral("desktop alerts poll failed"));
    co_return true;
}

// reset comes before the choice is stored, so polling ends even if setBool throws.
QCoro::Task<void> DesktopNotifications::disable() {
    auto self = shared_from_this();
    const std::optional<QString> member = m_userId;
    reset();
    if (member)
        m_preferences->setBool(prefKey(*member), false);
    co_await clear();
}

// True needs the stored choice, a working notification facility and the permission together. A
// failure or timeout answers false but leaves the stored choice as it is, and so does a member
// change during the waits.
QCoro::Task<bool> DesktopNotifications::isEnabled() {
    const std::optional<QString> member = m_userId;
    if (!member || !storedOn(*member))
        co_return false;
    auto self = shared_from_this();
    const int generation = m_generation;
    try {
        co_await withTimeout(*m_clock, ensureReady(), kLimit);
        const bool granted = co_await withTimeout(*m_clock, m_ops.hasPermission(), kLimit);
        co_return granted && !stale(member, generation);
    } catch (...) {
        logLine(QStringLiteral("desktop alerts state check failed: ") + errorText(std::current_exception()));
    }
    co_return false;
}

// Without a member, a poll still queued returns at its first check, and the view's callback is
// released.
void DesktopNotifications::dispose() {
    reset();
    m_userId.reset();
    onNavigate = nullptr;
}

QCoro::Task<void> DesktopNotifications::run() {
    auto self = shared_from_this();
    const int generation = m_generation;
    co_await poll();
    // If the generation changed during the poll, whatever changed it decides about further
    // polling; arming a timer here would add a second loop.
    if (generation == m_generation)
        schedule();
}

void DesktopNotifications::schedule() {
    // Each failure in a row doubles the wait, up to 16 times the interval: at 60 seconds that is
    // 60, 120, 240, 480 and then 960 seconds.
    const int doublings = std::min(m_failures, 4);
    const Clock::Duration delay = pollInterval * (1 << doublings);
    runDetached(fire(weak_from_this(), m_clock, delay, m_generation),
                QStringLiteral("desktop alerts poll failed"));
}

// Static and holding the service weakly, so a sleeping timer does not keep it alive. The clock is
// passed separately because the service may be gone during the sleep.
QCoro::Task<void> DesktopNotifications::fire(std::weak_ptr<DesktopNotifications> weak, Clock* clock,
                                             Clock::Duration delay, int generation) {
    co_await clock->sleep(delay);
    auto self = weak.lock();
    if (!self || self->m_generation != generation)
        co_return;
    co_await self->poll();
    if (self->m_generation == generation)
        self->schedule();
}

QCoro::Task<void> DesktopNotifications::poll() {
    auto self = shared_from_this();
    Completer<void> done;
    // Puts this poll's future at the end of the chain before any wait. With A running, B waits for
    // A and a later C waits for B, so pollOnce never overlaps itself.
    const SharedFuture<void> previous = std::exchange(m_pollChain, done.future());
    // Named, not a temporary of the await: the step owns a reference to the service.
    std::function<QCoro::Task<void>()> step = [self] { return self->pollOnce(); };
    co_await chained(previous, std::move(step), done);
}

// Only the first failure in a row is logged; later ones just raise the count that schedule turns
// into a longer delay.
void DesktopNotifications::countFailure(const QString& prefix, const QString& error) {
    if (m_failures++ == 0)
        logLine(prefix + error);
}

// A failed save is logged and does not fail the poll, whose notification may already be on screen.
void DesktopNotifications::rememberFeed(const QString& member, const std::vector<DesktopFeedAlert>& alerts) {
    try {
        m_feedAlerts.acknowledge(member, alerts);
    } catch (...) {
        logLine(QStringLiteral("desktop feed alert history could not be saved"));
    }
}

QCoro::Task<void> DesktopNotifications::pollOnce() {
    const std::optional<QString> member = m_userId;
    const int generation = m_generation;
    if (!member || !storedOn(*member) || stale(member, generation))
        co_return;
    std::vector<ActivityItem> loaded;
    try {
        co_await withTimeout(*m_clock, ensureReady(), kLimit);
        if (stale(member, generation))
            co_return;
        const bool granted = co_await withTimeout(*m_clock, m_ops.hasPermission(), kLimit);
        if (stale(member, generation))
            co_return;
        // Dropping the baseline keeps items that arrive without permission from being announced
        // together once it is granted. A refusal is no failure, so the interval stays normal.
        if (!granted) {
            m_known.reset();
            m_feedAlerts.reset();
            m_failures = 0;
            co_return;
        }
        loaded = co_await withTimeout(*m_clock, m_ops.loadActivity(), kLimit);
    } catch (...) {
        // An outdated poll must not raise the failure count of the generation that replaced it.
        if (!stale(member, generation))
            countFailure(QStringLiteral("desktop alerts paused: "), errorText(std::current_exception()));
        co_return;
    }
    if (stale(member, generation))
        co_return;

    // By activity key, in first-seen order; a repeated key replaces the earlier item in its place.
    std::vector<std::pair<QString, ActivityItem>> items;
    for (ActivityItem& item : loaded) {
        QString key = activityKey(item);
        auto same =
            std::find_if(items.begin(), items.end(), [&](const auto& entry) { return entry.first == key; });
        if (same != items.end())
            same->second = std::move(item);
        else
            items.emplace_back(std::move(key), std::move(item));
    }
    std::vector<DesktopFeedAlert> feed;
    for (const auto& [key, item] : items) {
        if (std::optional<DesktopFeedAlert> alert = DesktopFeedAlert::from(item, m_siteUrl))
            feed.push_back(std::move(*alert));
    }

    DesktopFeedPreferences preferences = DesktopFeedPreferences::off();
    try {
        preferences = co_await withTimeout(*m_clock, m_ops.feedPreferences(), kLimit);
    } catch (...) {
        // Unreadable preferences silence only the feed alerts of this poll; other inbox items are
        // still announced.
        preferences = DesktopFeedPreferences::off();
    }
    if (stale(member, generation))
        co_return;
    std::vector<DesktopFeedAlert> pendingFeed;
    try {
        // Runs on the baseline poll too, although its result is not shown then: rememberFeed
        // records only for the member that pending last loaded.
        pendingFeed = m_feedAlerts.pending(*member, feed, preferences);
    } catch (...) {
        m_feedAlerts.reset();
        pendingFeed.clear();
    }

    // First complete poll since a reset: everything already in the inbox becomes known without an
    // alert.
    if (!m_known) {
        QSet<QString> known;
        for (const auto& entry : items)
            known.insert(entry.first);
        m_known = std::move(known);
        rememberFeed(*member, feed);
        m_failures = 0;
        co_return;
    }

    std::vector<ActivityItem> candidates;
    for (const auto& [key, item] : items) {
        // Feed items enter only through pendingFeed, so they are neither announced twice nor shown
        // against the member's preferences.
        const bool isFeed = std::any_of(feed.begin(), feed.end(), [&](const DesktopFeedAlert& alert) {
            return alert.item.id == item.id;
        });
        // Messages count only while unread; other types count whatever their unread state.
        if (!isFeed && !m_known->contains(key) && (item.type != ActivityType::message || item.unread))
            candidates.push_back(item);
    }
    for (const DesktopFeedAlert& alert : pendingFeed)
        candidates.push_back(alert.item);

    if (!candidates.empty()) {
        try {
            co_await deliver(*member, generation, candidates, pendingFeed);
        } catch (...) {
            // The items are not added to m_known on this path, so the next poll offers them again.
            if (!stale(member, generation))
                countFailure(QStringLiteral("desktop alert failed: "), errorText(std::current_exception()));
            co_return;
        }
    }
    if (stale(member, generation))
        co_return;
    m_failures = 0;
    // Items become known only after delivery succeeded, including those that were passed over,
    // such as messages already read.
    for (const auto& entry : items)
        m_known->insert(entry.first);
    // Records the whole feed, not just pendingFeed, so an item held back by the preferences now
    // does not alert later.
    rememberFeed(*member, feed);
}

// `candidates` must not be empty, since its first item is read at once. One candidate opens its
// own route, if it has one; several open the inbox together.
QCoro::Task<void> DesktopNotifications::deliver(const QString& member, int generation,
                                                const std::vector<ActivityItem>& candidates,
                                                const std::vector<DesktopFeedAlert>& pendingFeed) {
    QString route = QStringLiteral("/inbox");
    QString title = QStringLiteral("DADAV");
    QString body = alertText(candidates.size(), candidates.front().type);
    if (candidates.size() == 1) {
        const ActivityItem& only = candidates.front();
        const auto feedAlert = std::find_if(pendingFeed.begin(), pendingFeed.end(),
                                            [&](const DesktopFeedAlert& a) { return a.item == only; });
        if (feedAlert != pendingFeed.end()) {
            route = feedAlert->route;
            title = only.subject;
            body = feedAlert->body();
        } else if (only.route) {
            route = *only.route;
        }
    }
    // A fresh number for each notification, so that a late cancel takes down this one and no newer
    // one.
    const int id = m_nextId++;
    const QString payload = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("uid"), member}, {QStringLiteral("route"), route}})
            .toJson(QJsonDocument::Compact));

    struct Outcome {
        bool timedOut = false;
    };
    // Shared because the callback below can run after this coroutine has ended, when a local flag
    // would be gone.
    auto outcome = std::make_shared<Outcome>();
    const SharedFuture<void> shown = share(m_ops.show(id, title, body, payload));
    std::weak_ptr<DesktopNotifications> weak = weak_from_this();
    const std::optional<QString> forMember = member;
    shown.onSettled([weak, shown, outcome, forMember, generation, id] {
        auto self = weak.lock();
        if (!self || shown.hasError())
            return;
        // Shown too late to count, or for work that no longer holds: take it down again.
        if (outcome->timedOut || self->stale(forMember, generation))
            self->cancel(id);
    });
    try {
        co_await withTimeout(*m_clock, awaitShared(shown), kLimit);
    } catch (const TimeoutError&) {
        // Tells the callback to remove the notification if it still appears. The poll treats the
        // timeout as a failure and offers the same items again, so a late one left standing would
        // be a duplicate.
        outcome->timedOut = true;
        throw DesktopAlertTimeout();
    }
}

void DesktopNotifications::cancel(int id) {
    // The service and id are passed as parameters, not captured: a coroutine lambda's captures die
    // with the closure, while the detached task may still be waiting.
    auto cancelling = [](std::shared_ptr<DesktopNotifications> self, int id) -> QCoro::Task<void> {
        try {
            co_await withTimeout(*self->m_clock, self->m_ops.cancelNotification(id), kLimit);
        } catch (...) {
            logLine(QStringLiteral("desktop alert cancel failed: ") + errorText(std::current_exception()));
        }
    };
    runDetached(cancelling(shared_from_this(), id), QStringLiteral("desktop alert cancel failed"));
}

QCoro::Task<void> DesktopNotifications::handleTap(std::optional<QString> payload) {
    const std::optional<QString> member = m_userId;
    const int generation = m_generation;
    const std::optional<QString> route = routeForTap(payload, member);
    if (!route)
        co_return;
    // A click on a notification that outlived the member's choice does nothing once alerts are
    // off.
    if (!storedOn(*member) || stale(member, generation))
        co_return;
    auto self = shared_from_this();
    try {
        // A window that fails to come forward within kActivationLimit does not stop the
        // navigation.
        co_await withTimeout(*m_clock, m_ops.activateWindow(), kActivationLimit);
    } catch (...) {
        logLine(QStringLiteral("desktop alert window activation failed: ") +
                errorText(std::current_exception()));
    }
    if (stale(member, generation))
        co_return;
    // Marked stale before navigating, so the screen does not open on data from before the alert.
    m_ops.refreshRoute(*route);
    if (onNavigate)
        onNavigate(*route);
}

} // namespace dadav
