// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifications/desktop_feed_alerts.h"

#include "core/prefs/preferences.h"

#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <utility>

namespace dadav {

namespace {

// The site's scheme and host (and port), without a trailing slash.
QString siteOrigin(const QString& siteUrl) {
    QString origin =
        QUrl(siteUrl)
            .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toString();
    if (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// Finds the first link to the site's own creators page. The origin is escaped so that its dots
// match only dots. The id must be exactly 11 characters and end at whitespace, a closing bracket
// or the end of the text, so a twelfth id character or a following "&" gives no match.
std::optional<QString> creatorVideoId(const QString& body, const QString& siteUrl) {
    const QRegularExpression link(QStringLiteral("(?:^|[\\s(])") +
                                  QRegularExpression::escape(siteOrigin(siteUrl)) +
                                  QStringLiteral("/creators\\?v=([A-Za-z0-9_-]{11})(?=[\\s)\\]]|$)"));
    const QRegularExpressionMatch match = link.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

// Only admin messages of kind "drop" or "creator_video" become alerts. A creator video without a
// recognised link still does, with the plain "/creators" route.
std::optional<DesktopFeedAlert> DesktopFeedAlert::from(const ActivityItem& item, const QString& siteUrl) {
    if (item.type != ActivityType::message || !item.isAdmin || !item.messageKind)
        return std::nullopt;
    if (*item.messageKind == QLatin1String("drop"))
        return DesktopFeedAlert{item, DesktopFeedKind::drop, QStringLiteral("/market/drops")};
    if (*item.messageKind == QLatin1String("creator_video")) {
        const std::optional<QString> video = creatorVideoId(item.body.value_or(QString()), siteUrl);
        return DesktopFeedAlert{item, DesktopFeedKind::creatorVideo,
                                video ? QStringLiteral("/creators?v=") + *video
                                      : QStringLiteral("/creators")};
    }
    return std::nullopt;
}

// Takes the first line that has text and does not start with "[" or "http". A body of "[tag]", an
// empty line and " New blade " gives "New blade"; with no such line the kind's fixed words are
// used.
QString DesktopFeedAlert::body() const {
    const QStringList lines = item.body.value_or(QString()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('[')) && !text.startsWith(QLatin1String("http")))
            return text;
    }
    return kind == DesktopFeedKind::drop ? QStringLiteral("New Drops activity")
                                         : QStringLiteral("New video in Dir Ozeda");
}

DesktopFeedAlerts::DesktopFeedAlerts(std::shared_ptr<Preferences> preferences, Clock& clock)
    : m_preferences(std::move(preferences))
    , m_clock(&clock) {}

QString DesktopFeedAlerts::prefKey(const QString& memberId) {
    return QStringLiteral("desktop_feed_alerts_seen:v1:") + memberId;
}

// Does not mark what it returns as seen: an alert that stays eligible comes back on the next call
// until acknowledge() records its id.
std::vector<DesktopFeedAlert> DesktopFeedAlerts::pending(const QString& memberId,
                                                         const std::vector<DesktopFeedAlert>& alerts,
                                                         const DesktopFeedPreferences& preferences) {
    // m_uid is empty at first and after reset(), so the first call for a member loads that
    // member's stored ids. The reset also drops the previous member's start times.
    if (m_uid != memberId) {
        reset();
        m_uid = memberId;
        QStringList stored = m_preferences->getStringList(prefKey(memberId)).value_or(QStringList());
        stored.removeDuplicates();
        m_seen = std::move(stored);
    }
    const Timestamp now = m_clock->nowUtc();
    for (const DesktopFeedKind kind : {DesktopFeedKind::drop, DesktopFeedKind::creatorVideo}) {
        const bool allowed =
            preferences.feedEnabled && (kind != DesktopFeedKind::creatorVideo || preferences.creatorVideos);
        // Switching a kind off forgets its start time, so switching it on again starts afresh.
        // With calls that see it off at 11:00 and on at 12:00, an item from 11:30 is never
        // announced. try_emplace keeps the start time of a kind that stayed on.
        if (!allowed)
            m_since.erase(kind);
        else
            m_since.try_emplace(kind, now);
    }
    // By item id, a later alert replacing an earlier one in its place.
    std::vector<DesktopFeedAlert> byId;
    for (const DesktopFeedAlert& alert : alerts) {
        auto same = std::find_if(byId.begin(), byId.end(),
                                 [&](const DesktopFeedAlert& a) { return a.item.id == alert.item.id; });
        if (same != byId.end())
            *same = alert;
        else
            byId.push_back(alert);
    }
    std::vector<DesktopFeedAlert> result;
    for (const DesktopFeedAlert& alert : byId) {
        if (!m_seen.contains(alert.item.id) && alert.item.unread && eligible(alert, now))
            result.push_back(alert);
    }
    return result;
}

// An item must be created after its kind was first seen allowed, not in the future, and at most 24
// hours ago. With a start of 10:00 on Monday and now 09:00 on Wednesday, an item from 08:00 on
// Tuesday is 25 hours old and refused, while one from 10:00 that day passes. A missing or
// unreadable time is refused.
bool DesktopFeedAlerts::eligible(const DesktopFeedAlert& alert, Timestamp now) const {
    const auto since = m_since.find(alert.kind);
    if (since == m_since.end() || !alert.item.createdAt)
        return false;
    const std::optional<Timestamp> created = Timestamp::tryParse(alert.item.createdAt->toStdString());
    if (!created)
        return false;
    using namespace std::chrono_literals;
    return *created > since->second && *created <= now && now.sinceEpoch() - created->sinceEpoch() <= 24h;
}

void DesktopFeedAlerts::acknowledge(const QString& memberId, const std::vector<DesktopFeedAlert>& alerts) {
    // m_seen belongs to m_uid; going on for another member would store one member's ids under the
    // other's key.
    if (m_uid != memberId)
        return;
    bool added = false;
    for (const DesktopFeedAlert& alert : alerts) {
        if (!m_seen.contains(alert.item.id)) {
            m_seen.append(alert.item.id);
            added = true;
        }
    }
    if (!added)
        return;
    // New ids are appended, so the front holds the oldest and those are forgotten first.
    while (m_seen.size() > kSeenCap)
        m_seen.removeFirst();
    m_preferences->setStringList(prefKey(memberId), m_seen);
}

// Clears only the state in memory; the stored ids stay. Until pending() names a member again,
// acknowledge() does nothing.
void DesktopFeedAlerts::reset() {
    m_since.clear();
    m_seen.clear();
    m_uid.reset();
}

} // namespace dadav
