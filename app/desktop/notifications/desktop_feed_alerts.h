// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "features/inbox/inbox_activity.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Preferences;

enum class DesktopFeedKind { drop, creatorVideo };

// A staff announcement that alerts as a feed item: a drop or a new creator video.
struct DesktopFeedAlert {
    ActivityItem item;
    DesktopFeedKind kind = DesktopFeedKind::drop;
    QString route;

    // A staff message of kind "drop" or "creator_video"; none for anything else. `siteUrl` is the
    // maker's web site, whose creators links name the video to open.
    [[nodiscard]] static std::optional<DesktopFeedAlert> from(const ActivityItem& item,
                                                              const QString& siteUrl);
    // The first plain line of the message (not a link, not a bracketed tag), or the kind's own text.
    [[nodiscard]] QString body() const;
};

// Which feed alerts the member allows.
struct DesktopFeedPreferences {
    bool feedEnabled = false;
    bool creatorVideos = false;

    [[nodiscard]] static DesktopFeedPreferences off() { return {}; }
    friend bool operator==(const DesktopFeedPreferences&, const DesktopFeedPreferences&) = default;
};

// What feed alerts this run has handled: per kind the moment it was first allowed (in memory), and
// the member's stored ids already handled, oldest first, at most 512.
class DesktopFeedAlerts final {
public:
    static constexpr int kSeenCap = 512;

    DesktopFeedAlerts(std::shared_ptr<Preferences> preferences, Clock& clock);

    // "desktop_feed_alerts_seen:v1:" + member id.
    [[nodiscard]] static QString prefKey(const QString& memberId);

    // The alerts to show now: not handled yet, unread, of a kind allowed since before they were
    // created, and at most a day old.
    [[nodiscard]] std::vector<DesktopFeedAlert> pending(const QString& memberId,
                                                        const std::vector<DesktopFeedAlert>& alerts,
                                                        const DesktopFeedPreferences& preferences);
    // Records the alerts as handled for `memberId` (only the member `pending` last loaded) and
    // stores the ids when one was new. Fails when they cannot be stored.
    void acknowledge(const QString& memberId, const std::vector<DesktopFeedAlert>& alerts);
    void reset();

private:
    [[nodiscard]] bool eligible(const DesktopFeedAlert& alert, Timestamp now) const;

    std::shared_ptr<Preferences> m_preferences;
    Clock* m_clock;
    std::map<DesktopFeedKind, Timestamp> m_since;
    QStringList m_seen; // oldest first, no repeats
    std::optional<QString> m_uid;
};

} // namespace dadav
