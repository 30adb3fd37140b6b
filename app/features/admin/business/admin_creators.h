// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

class ProviderContainer;

inline const QString kCreatorsPath = QStringLiteral("/api/admin/creators");

namespace creators_text {
inline const QString kUpdated = QStringLiteral("Creator updated.");
inline const QString kUnsetMessage =
    QStringLiteral("Members who were auto-followed will be unfollowed immediately. Members who added the "
                   "channel themselves keep it. This cannot be undone.");
} // namespace creators_text

// Which pages and which video the creators screen shows; each change is a new path.
struct AdminCreatorsState {
    std::int64_t channelPage = 1;
    std::int64_t trafficPage = 1;
    std::int64_t viewerPage = 1;
    std::optional<QString> selectedVideo;

    // The viewers of a video, or none, start again at their first page; the traffic page stays.
    void selectVideo(const QString& videoId);
    void closeViewers();
    // "/api/admin/creators?page=<channel page>&limit=50".
    [[nodiscard]] QString channelsPath() const;
    // "/api/admin/creators/metrics?trafficPage=…&viewerPage=…&limit=50", then the video when chosen.
    [[nodiscard]] QString metricsPath() const;
};

// Watched seconds as minutes with one decimal (90 → "1.5"); "—" for anything but a number.
[[nodiscard]] QString adminCreatorMinutes(const Json* seconds);

// What one channel's panel shows.
struct AdminCreatorChannel {
    QString id;
    QString title;      // `title`, else the id
    QString handleLine; // "<handle> · <followers> followers"
    QString statusLine; // "Default · rank 2 · Last polled …" or "Not default · Last polled …"
    bool isDefault = false;
    bool canMoveUp = false; // a default not ranked first
};
[[nodiscard]] AdminCreatorChannel adminCreatorChannel(const Json& row);

// One video of the engagement report.
struct AdminCreatorVideo {
    QString id;
    QString title;
    QString channel;
    QString figures; // "3 opens · 2 members · 1 plays · 1.5 watched minutes"
    QString lastOpen;
};

// The engagement report as its half of the screen shows it. Missing objects read as empty and
// missing lists as no rows; a value of another type is a type failure (the half is unavailable).
struct AdminCreatorsEngagement {
    std::vector<std::pair<QString, QString>> facts;
    QString trackingLine;
    std::vector<AdminCreatorVideo> videos;
    Json videosPage = Json::object();
    bool hasViewers = false;
    QString viewersTitle;
    std::vector<QStringList> viewers; // four lines each
    Json viewersPage = Json::object();
};
[[nodiscard]] AdminCreatorsEngagement adminCreatorsEngagement(const Json& answer,
                                                              const AdminCreatorsState& state);

// The creators screen's pages and its changes of the channel list: one change at a time, the
// unset-default question first, a success sentence or the failure's text after it.
class AdminCreators final : public QObject {
    Q_OBJECT

public:
    // Asks the unset-default question titled as given; answers whether staff confirmed.
    using Confirm = std::function<QCoro::Task<bool>(QString title)>;
    AdminCreators(ProviderContainer& container, Confirm confirm, QObject* parent = nullptr);

    [[nodiscard]] const AdminCreatorsState& state() const { return m_state; }
    void setChannelPage(std::int64_t page);
    void setTrafficPage(std::int64_t page);
    void setViewerPage(std::int64_t page);
    void selectVideo(const QString& videoId);
    void closeViewers();

    void setInput(const QString& text) { m_input = text; }
    [[nodiscard]] const QString& input() const { return m_input; }
    [[nodiscard]] bool canAdd() const { return !m_busy && !m_input.trimmed().isEmpty(); }

    QCoro::Task<void> add();
    QCoro::Task<void> setDefault(AdminCreatorChannel channel, bool on);
    QCoro::Task<void> move(AdminCreatorChannel channel, bool up);
    // Drops the cached channel page and engagement report, so both load again.
    void refresh();

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<QString>& notice() const { return m_notice; }

Q_SIGNALS:
    void changed();
    void channelsPathChanged();
    void metricsPathChanged();
    // A channel was added: the input starts empty again.
    void inputCleared();

private:
    QCoro::Task<void> change(Json body, std::optional<QString> question);

    ProviderContainer& m_container;
    Confirm m_confirm;
    AdminCreatorsState m_state;
    QString m_input;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
};

} // namespace dadav
