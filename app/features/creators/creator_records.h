// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace dadav {

// The video site's web root and image host, from the build's configuration.
[[nodiscard]] QUrl videoSiteRoot();
[[nodiscard]] QUrl videoImageRoot();

// One followed channel: a `creator_channels` row with the feed's two alert flags. Throws
// JsonFormatError for a row without a text `id`.
class CreatorChannel {
public:
    explicit CreatorChannel(const Json& row);

    QString id;
    QString title; // "display_name", else "title"
    QString bio;
    std::optional<QString> handle;
    std::optional<QString> thumbnail;
    bool alertsEnabled = true;        // this channel's alerts
    bool creatorAlertsEnabled = true; // the member's switch for all creator videos

    // The title, else "@" and the handle (also an empty one), else the id.
    [[nodiscard]] QString label() const;
    // The site's subscribe confirmation for the channel: "@name" by its handle, else "channel/<id>".
    [[nodiscard]] QUrl subscribeUri(const QUrl& siteRoot = videoSiteRoot()) const;

    friend bool operator==(const CreatorChannel&, const CreatorChannel&) = default;
};

// One upload. Throws JsonFormatError without a text `video_id` and `channel_id`.
class CreatorVideo {
public:
    explicit CreatorVideo(const Json& row);

    QString videoId;
    QString channelId;
    QString title;
    std::optional<QString> publishedAt;

    // The standard still on the site's image host: "/vi/<id>/hqdefault.jpg".
    [[nodiscard]] QUrl thumbnail(const QUrl& imageRoot = videoImageRoot()) const;

    friend bool operator==(const CreatorVideo&, const CreatorVideo&) = default;
};

// The creators feed: the followed channels in the member's order and the newest 48 videos.
struct CreatorFeed {
    std::vector<CreatorChannel> channels;
    std::vector<CreatorVideo> videos;

    friend bool operator==(const CreatorFeed&, const CreatorFeed&) = default;
};

// The channels in the member's order: those with a numeric `sort_order` in their follow row first,
// by it, then the rest; ties keep the server's order. `channels` is not changed.
[[nodiscard]] std::vector<CreatorChannel> orderCreatorChannels(const std::vector<CreatorChannel>& channels,
                                                               const Json& follows);

// The feed from the rows as they arrived: the disabled alert kinds ("creator_video",
// "creator_channel:<id>") set the channels' flags.
[[nodiscard]] CreatorFeed creatorFeedFromRows(const Json& follows, const std::vector<QString>& disabledKinds,
                                              const Json& channelRows, const Json& videoRows);

} // namespace dadav
