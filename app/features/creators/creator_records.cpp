// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/creator_records.h"

#include "core/config/app_config.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// A missing key, null or a number throws with the key's name; an empty text is accepted.
QString requiredText(const Json& row, std::string_view key, const char* what) {
    const Json* value = json::member(row, key);
    if (!value || !value->is_string())
        throw JsonFormatError(std::string(key), what);
    return QString::fromStdString(value->get<std::string>());
}

// Only a JSON false turns a flag off. A missing key, null, 0 or the text "false" leaves it on.
bool notFalse(const Json& row, std::string_view key) {
    const Json* value = json::member(row, key);
    return !(value && value->is_boolean() && !value->get<bool>());
}

QUrl rootOf(const QString& configured) {
    QString root = configured.trimmed();
    if (!root.endsWith(u'/'))
        root += u'/';
    return QUrl(root);
}

} // namespace

QUrl videoSiteRoot() {
    // Built on the first call and kept for the life of the process, so a later change of the
    // configuration has no effect.
    static const QUrl root = rootOf(AppConfig::current().videoSiteUrl);
    return root;
}

QUrl videoImageRoot() {
    static const QUrl root = rootOf(AppConfig::current().videoImageUrl);
    return root;
}

CreatorChannel::CreatorChannel(const Json& row)
    : id(requiredText(row, "id", "A creator channel needs a text id.")) {
    if (!row.is_object())
        throw JsonFormatError("", "A creator channel must be an object.");
    title =
        json::textOrNull(row, "display_name").value_or(json::textOrNull(row, "title").value_or(QString()));
    bio = json::textOrNull(row, "bio").value_or(QString());
    handle = json::textOrNull(row, "handle");
    thumbnail = json::textOrNull(row, "thumbnail");
    // Both flags are only starting values for a feed: creatorFeedFromRows() overwrites them from
    // the disabled kinds.
    alertsEnabled = notFalse(row, "alerts_enabled");
    creatorAlertsEnabled = notFalse(row, "creator_alerts_enabled");
}

QString CreatorChannel::label() const {
    if (!title.isEmpty())
        return title;
    // The handle is used as stored, unlike in subscribeUri(): "@" gives "@@" and an empty handle
    // gives "@".
    if (handle)
        return u'@' + *handle;
    return id;
}

QUrl CreatorChannel::subscribeUri(const QUrl& siteRoot) const {
    // Spaces go first, then every leading "@": "@@knifetalk " becomes "knifetalk". A handle of
    // just "@" ends up empty and falls back to the channel id.
    QString name = handle.value_or(QString()).trimmed();
    while (name.startsWith(u'@'))
        name.remove(0, 1);
    const QString path = name.isEmpty() ? QString(QStringLiteral("channel/") + id) : QString(u'@' + name);
    QUrl url = siteRoot.resolved(QUrl(path));
    url.setQuery(QStringLiteral("sub_confirmation=1"));
    return url;
}

CreatorVideo::CreatorVideo(const Json& row)
    : videoId(requiredText(row, "video_id", "A creator video needs a text video_id."))
    , channelId(requiredText(row, "channel_id", "A creator video needs a text channel_id.")) {
    title = json::textOrNull(row, "title").value_or(QString());
    publishedAt = json::textOrNull(row, "published_at");
}

QUrl CreatorVideo::thumbnail(const QUrl& imageRoot) const {
    QUrl url = imageRoot;
    // setPath() replaces the whole path, so a path configured on the image root is not kept.
    url.setPath(QStringLiteral("/vi/") + videoId + QStringLiteral("/hqdefault.jpg"));
    return url;
}

std::vector<CreatorChannel> orderCreatorChannels(const std::vector<CreatorChannel>& channels,
                                                 const Json& follows) {
    QHash<QString, double> order;
    if (follows.is_array()) {
        for (const Json& follow : follows) {
            const Json* channel = json::member(follow, "channel_id");
            const Json* sort = json::member(follow, "sort_order");
            // A follow without a numeric `sort_order` is skipped, so its channel counts as
            // unordered; the text "0" is no number here.
            if (!channel || !channel->is_string() || !sort || !sort->is_number())
                continue;
            // Fractions are cut toward zero, so 1.9 and 1.2 both become 1 and tie.
            const double value = sort->is_number_integer() ? static_cast<double>(sort->get<std::int64_t>())
                                                           : std::trunc(sort->get<double>());
            // A repeated channel id overwrites the earlier value, so the last usable follow wins.
            order.insert(QString::fromStdString(channel->get<std::string>()), value);
        }
    }
    // Each channel's sort key once, so that the comparison reads no map.
    struct Key {
        bool ordered;
        double order;
        std::size_t position;
    };
    std::vector<Key> keys;
    keys.reserve(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto found = order.constFind(channels[i].id);
        keys.push_back({found != order.constEnd(), found != order.constEnd() ? *found : 0.0, i});
    }
    // std::sort does not keep equal elements in place, so the position decides last. With A=3, B
    // unset, C=1, D=3 and E unset the result is C, A, D, B, E.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.ordered != b.ordered)
            return a.ordered;
        if (a.ordered && a.order != b.order)
            return a.order < b.order;
        return a.position < b.position;
    });
    std::vector<CreatorChannel> out;
    out.reserve(channels.size());
    for (const Key& key : keys)
        out.push_back(channels[key.position]);
    return out;
}

CreatorFeed creatorFeedFromRows(const Json& follows, const std::vector<QString>& disabledKinds,
                                const Json& channelRows, const Json& videoRows) {
    const QSet<QString> disabled(disabledKinds.begin(), disabledKinds.end());
    // The general switch and the channel switches stay separate: turning off "creator_video"
    // clears `creatorAlertsEnabled` on every channel but leaves `alertsEnabled` alone.
    const bool allOn = !disabled.contains(QStringLiteral("creator_video"));
    std::vector<CreatorChannel> channels;
    if (channelRows.is_array()) {
        channels.reserve(channelRows.size());
        for (const Json& row : channelRows) {
            // One row without a text id throws and fails the whole feed; bad rows are not skipped.
            CreatorChannel channel(row);
            channel.alertsEnabled = !disabled.contains(QStringLiteral("creator_channel:") + channel.id);
            channel.creatorAlertsEnabled = allOn;
            channels.push_back(std::move(channel));
        }
    }
    CreatorFeed feed;
    feed.channels = orderCreatorChannels(channels, follows);
    if (videoRows.is_array()) {
        feed.videos.reserve(videoRows.size());
        // Videos keep the order of their rows; nothing here sorts them or limits their number.
        for (const Json& row : videoRows)
            feed.videos.emplace_back(row);
    }
    return feed;
}

} // namespace dadav
