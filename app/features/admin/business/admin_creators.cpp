// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/admin_creators.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_date.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_repository.h"
#include "features/admin/business/admin_analytics.h"

#include <QPointer>

#include <string_view>

namespace dadav {

namespace {

// The value as sent, or empty when it is absent, null or an empty text.
QString creatorsText(const Json& object, std::string_view key) {
    return adminAnalyticsText(adminBusinessKey(object, key));
}

// Keys are tried in the order given, and an absent, null or empty value falls through to the next.
// A row with "title":"" and "id":"UC4" therefore yields "UC4" for {"title", "id"}. The result is
// empty when no key has text.
QString creatorsFirst(const Json& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (QString text = creatorsText(object, key); !text.isEmpty())
            return text;
    return {};
}

QString creatorsDate(const Json& object, std::string_view key) {
    const Json* value = adminBusinessKey(object, key);
    // An absent key is passed on as a JSON null, so absent and null dates are formatted the same
    // way. The tests expect an em dash for an absent one.
    return adminDate(value ? *value : Json());
}

// Returns a copy, so callers can keep the nested object in a local and look up further keys in it.
Json creatorsMap(const Json& object, std::string_view key) {
    return adminMap(adminBusinessKey(object, key));
}

QString creatorsPagePath(const QString& base, std::int64_t page) {
    return base + QStringLiteral("?page=%1&limit=50").arg(page);
}

} // namespace

void AdminCreatorsState::selectVideo(const QString& videoId) {
    // The id is kept as given; it is encoded only when metricsPath() builds the query.
    selectedVideo = videoId;
    // The page number counts through one video's viewers, so it means nothing for the next video.
    viewerPage = 1;
}

void AdminCreatorsState::closeViewers() {
    selectedVideo.reset();
    viewerPage = 1;
}

QString AdminCreatorsState::channelsPath() const {
    return creatorsPagePath(kCreatorsPath, channelPage);
}

QString AdminCreatorsState::metricsPath() const {
    // The finished path is also what adminReadProvider() is keyed by in refresh(), so readers must
    // use this same text for an invalidation to reach them.
    QString path =
        kCreatorsPath +
        QStringLiteral("/metrics?trafficPage=%1&viewerPage=%2&limit=50").arg(trafficPage).arg(viewerPage);
    // The path already has its "?", so the first character of adminQuery()'s result is cut off and
    // "&" takes its place. The helper also encodes the id: "a b&c=d" becomes "a%20b%26c%3Dd",
    // which keeps it one query value.
    if (selectedVideo)
        path += u'&' + adminQuery(QStringLiteral("video"), *selectedVideo).mid(1);
    return path;
}

QString adminCreatorMinutes(const Json* seconds) {
    // A number sent as text, such as "90", gets the dash too, while a real 0 goes on and shows as
    // "0.0".
    if (!seconds || !seconds->is_number())
        return QStringLiteral("\u2014");
    // Dividing by 60.0 keeps the fraction until the rounding to one decimal: 3601 seconds are
    // 60.02 minutes and show as "60.0".
    return QString::number(seconds->get<double>() / 60.0, 'f', 1);
}

AdminCreatorChannel adminCreatorChannel(const Json& row) {
    AdminCreatorChannel channel;
    channel.id = creatorsText(row, "id");
    channel.title = creatorsFirst(row, {"title", "id"});
    // The follower count has no fallback: without one the line reads "UC2 ·  followers", with an
    // empty place where the number would be.
    channel.handleLine = creatorsFirst(row, {"handle", "id"}) + QStringLiteral(" \u00b7 ") +
                         creatorsText(row, "follower_count") + QStringLiteral(" followers");
    const Json* flag = adminBusinessKey(row, "is_default");
    // Only a JSON true counts. The text "true", null or a missing key leaves the channel not
    // default, and its rank is then ignored.
    channel.isDefault = flag && flag->is_boolean() && flag->get<bool>();
    const Json* rank = adminBusinessKey(row, "default_rank");
    if (channel.isDefault) {
        const QString shown = rank && rank->is_number() ? adminAnalyticsText(rank) : QStringLiteral("\u2014");
        channel.statusLine = QStringLiteral("Default \u00b7 rank ") + shown;
        // Only a numeric rank of 1 blocks the move. A default without a rank shows a dash but can
        // still be moved up; for channels that are not default the field keeps its initial false.
        channel.canMoveUp = !(rank && rank->is_number() && rank->get<double>() == 1);
    } else {
        channel.statusLine = QStringLiteral("Not default");
    }
    channel.statusLine += QStringLiteral(" \u00b7 Last polled ") + creatorsDate(row, "last_polled_at");
    return channel;
}

// The state must be the one whose metricsPath() fetched the answer, because its selected video may
// become the viewers' title. A part of the wrong type ends the whole call with an exception, so no
// half-filled report is returned.
AdminCreatorsEngagement adminCreatorsEngagement(const Json& answer, const AdminCreatorsState& state) {
    AdminCreatorsEngagement report;
    const Json summary = creatorsMap(answer, "summary");
    report.facts = {{QStringLiteral("Opens"), creatorsText(summary, "opens")},
                    {QStringLiteral("Members"), creatorsText(summary, "members")}};
    report.trackingLine = QStringLiteral("Tracking since ") + creatorsDate(summary, "first_opened_at");
    report.videosPage = creatorsMap(answer, "videos");
    // The rows are looked up in the map stored in the report, not in a temporary, so that object
    // stays alive while the loop runs.
    for (const Json& row : adminRows(adminBusinessKey(report.videosPage, "rows"))) {
        // The channel is nested inside the video, so a row without "creator_videos" gives two
        // empty maps: the title then falls back to the id and the channel name stays empty.
        const Json video = creatorsMap(row, "creator_videos");
        const Json channel = creatorsMap(video, "creator_channels");
        AdminCreatorVideo shown;
        shown.id = creatorsText(row, "video_id");
        shown.title = creatorsFirst(video, {"title"});
        if (shown.title.isEmpty())
            shown.title = shown.id;
        shown.channel = creatorsText(channel, "title");
        // All four texts go into one arg() call, which replaces the markers in a single pass.
        // Chained calls could expand a "%2" that came in with an earlier value.
        shown.figures = QStringLiteral("%1 opens \u00b7 %2 members \u00b7 %3 plays \u00b7 %4 watched minutes")
                            .arg(creatorsText(row, "open_count"), creatorsText(row, "member_count"),
                                 creatorsText(row, "playback_count"),
                                 adminCreatorMinutes(adminBusinessKey(row, "watched_seconds")));
        shown.lastOpen = QStringLiteral("Last open ") + creatorsDate(row, "last_opened_at");
        report.videos.push_back(std::move(shown));
    }
    const Json* viewers = adminBusinessKey(answer, "viewers");
    // Absent and null both mean that no viewers section is shown. An empty object still counts as
    // one, with a title and no rows.
    report.hasViewers = viewers && !viewers->is_null();
    if (!report.hasViewers)
        return report;
    report.viewersPage = adminMap(viewers);
    QString title = creatorsText(creatorsMap(answer, "video"), "title");
    // The title comes from the answer's "video" object first, then from the selected id, and is
    // empty when neither exists.
    if (title.isEmpty())
        title = state.selectedVideo.value_or(QString());
    report.viewersTitle = QStringLiteral("Viewers \u00b7 ") + title;
    for (const Json& row : adminRows(adminBusinessKey(report.viewersPage, "rows"))) {
        const Json profile = creatorsMap(row, "profiles");
        QString name = creatorsFirst(profile, {"display_name", "handle"});
        if (name.isEmpty())
            name = creatorsText(row, "user_id");
        // The order of the four lines is fixed: name, totals, web and mobile split, first and last
        // open. Readers pick them by index, as the tests do with index 0 for the name.
        report.viewers.push_back(
            {name,
             QStringLiteral("%1 opens \u00b7 %2 plays \u00b7 %3 watched minutes")
                 .arg(creatorsText(row, "open_count"), creatorsText(row, "playback_count"),
                      adminCreatorMinutes(adminBusinessKey(row, "watched_seconds"))),
             QStringLiteral("Web: %1 opens / %2 min \u00b7 Mobile: %3 opens / %4 min")
                 .arg(creatorsText(row, "web_opens"),
                      adminCreatorMinutes(adminBusinessKey(row, "web_watched_seconds")),
                      creatorsText(row, "mobile_opens"),
                      adminCreatorMinutes(adminBusinessKey(row, "mobile_watched_seconds"))),
             QStringLiteral("First ") + creatorsDate(row, "first_opened_at") +
                 QStringLiteral(" \u00b7 Last ") + creatorsDate(row, "last_opened_at")});
    }
    return report;
}

// The container is held by reference and must outlive this object.
AdminCreators::AdminCreators(ProviderContainer& container, Confirm confirm, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_confirm(std::move(confirm)) {}

void AdminCreators::setChannelPage(std::int64_t page) {
    m_state.channelPage = page;
    Q_EMIT channelsPathChanged();
}

void AdminCreators::setTrafficPage(std::int64_t page) {
    m_state.trafficPage = page;
    Q_EMIT metricsPathChanged();
}

void AdminCreators::setViewerPage(std::int64_t page) {
    m_state.viewerPage = page;
    Q_EMIT metricsPathChanged();
}

void AdminCreators::selectVideo(const QString& videoId) {
    // The state is updated before the signal, so a listener that calls metricsPath() at once sees
    // the new video and the viewer page 1 together.
    m_state.selectVideo(videoId);
    Q_EMIT metricsPathChanged();
}

void AdminCreators::closeViewers() {
    m_state.closeViewers();
    Q_EMIT metricsPathChanged();
}

void AdminCreators::refresh() {
    // Only the paths of the current pages are dropped; other pages read earlier are not touched
    // here.
    m_container.invalidate(adminReadProvider(m_state.channelsPath()));
    m_container.invalidate(adminReadProvider(m_state.metricsPath()));
}

QCoro::Task<void> AdminCreators::add() {
    if (!canAdd())
        co_return;
    Json body{{"action", "add"}, {"input", m_input.trimmed().toStdString()}};
    co_await change(std::move(body), std::nullopt);
}

// The channel is taken by value because a coroutine keeps its own copy of such a parameter, which
// stays valid while the question or the request is pending.
QCoro::Task<void> AdminCreators::setDefault(AdminCreatorChannel channel, bool on) {
    const std::string action = on ? "set_default" : "unset_default";
    Json body{{"action", action}, {"channel_id", channel.id.toStdString()}};
    std::optional<QString> question;
    if (!on)
        question = QStringLiteral("Remove ") + channel.title + QStringLiteral(" as a default?");
    co_await change(std::move(body), std::move(question));
}

QCoro::Task<void> AdminCreators::move(AdminCreatorChannel channel, bool up) {
    const std::string direction = up ? "up" : "down";
    Json body{{"action", "reorder"}, {"channel_id", channel.id.toStdString()}, {"direction", direction}};
    co_await change(std::move(body), std::nullopt);
}

QCoro::Task<void> AdminCreators::change(Json body, std::optional<QString> question) {
    // The busy flag is not yet set while the question is open, which is why it is tested both here
    // and after the answer.
    if (m_busy)
        co_return;
    // The object may be destroyed while the coroutine waits. The QPointer then turns null, so it
    // has to be tested after each wait before a member is touched.
    const QPointer<AdminCreators> self(this);
    if (question) {
        bool confirmed = false;
        // Without a callback the answer stays false, so a change that needs a question is not
        // sent.
        if (m_confirm)
            confirmed = co_await m_confirm(*question);
        if (!self || !confirmed)
            co_return;
        // Another change may have started while the question was open.
        if (m_busy)
            co_return;
    }
    // The action is copied out now because the body is moved into the request below, and the
    // action still decides what happens afterwards.
    const std::string action = body.at("action").get<std::string>();
    m_busy = true;
    m_error.reset();
    m_notice.reset();
    Q_EMIT changed();
    try {
        // The check sits inside the try block so that a refusal ends as error text and still
        // releases the busy flag.
        requireNativeAdmin(m_container);
        // The local shared pointer keeps the repository alive until the request has finished.
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        const Json answer = co_await repository->post(kCreatorsPath, std::move(body));
        if (!self)
            co_return;
        // This runs only after a successful answer, so a failed add leaves the typed text in place
        // for another attempt.
        if (action == "add") {
            m_input.clear();
            Q_EMIT inputCleared();
        }
        if (action == "unset_default") {
            const Json* removed = adminBusinessKey(answer, "removed");
            const QString count =
                removed && !removed->is_null() ? adminAnalyticsText(removed) : QStringLiteral("0");
            m_notice = QStringLiteral("Unfollowed for ") + count +
                       QStringLiteral(" members. Deliberate follows were kept.");
        } else {
            m_notice = creators_text::kUpdated;
        }
        // The path is built after the answer, so if the page was switched meanwhile, the page now
        // shown is the one that reloads.
        m_container.invalidate(adminReadProvider(m_state.channelsPath()));
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    // Success and failure both arrive here, and the flag is cleared before the signal so that
    // listeners see canAdd() with its final value.
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
