// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/app_lifecycle.h"
#include "core/platform/web_view.h"
#include "features/creators/creator_records.h"
#include "features/creators/creators_repository.h"

#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

inline const QString kCreatorPlaybackHandler = QStringLiteral("creatorPlayback");

// What the feed hands the player's page "/creators/watch/<id>" as the navigation's extra.
struct CreatorPlayerExtra {
    QString title;
    std::optional<CreatorChannel> channel;

    friend bool operator==(const CreatorPlayerExtra&, const CreatorPlayerExtra&) = default;
};

// A YouTube video id: 11 of A-Z, a-z, 0-9, "_" and "-".
[[nodiscard]] bool isCreatorVideoId(const QString& id);
// 16 bytes of the system's secure random source as 32 lower-case hexadecimal digits.
[[nodiscard]] QString creatorPageToken();

// A report the page sent through "creatorPlayback" that passes every rule: exactly three arguments,
// the page's token, a session id of 36 hexadecimal digits and dashes, a whole number of seconds from
// 1 to 86400 (numbers arrive as doubles, so 12.5 is refused); `final` when the third is exactly true.
struct CreatorPlaybackCall {
    CreatorPlaybackReport report;
    bool final = false;
};
[[nodiscard]] std::optional<CreatorPlaybackCall> acceptedCreatorReport(const QVariantList& arguments,
                                                                       const QString& pageToken);

// The player page's address on the maker's site: "/creator-embed.html?v=&t=&active=&visible=".
[[nodiscard]] QUrl creatorPlayerUrl(const QUrl& site, const QString& videoId, const QString& pageToken,
                                    bool active, bool visible);
// What the page is told whenever the flags change or a load finishes.
[[nodiscard]] QString creatorPlaybackScript(bool active, bool visible);

// Whether the view may follow a navigation: sub-frames (the video's frame) always, the main frame
// only on the maker's site (its scheme, host and port). A refused one is opened outside the app.
[[nodiscard]] bool creatorNavigationStaysInPlayer(const WebNavigation& navigation, const QUrl& site);

// What decides whether the video may play.
struct CreatorPlaybackFlags {
    bool appResumed = true;
    bool appVisible = true;
    bool windowVisible = true;
    bool routeCurrent = true;
    bool capturing = false;

    [[nodiscard]] bool active() const { return appResumed && windowVisible && routeCurrent && !capturing; }
    [[nodiscard]] bool visible() const { return appVisible && windowVisible && routeCurrent && !capturing; }
    void setLifecycle(AppLifecycleState state) {
        appResumed = state == AppLifecycleState::Resumed;
        appVisible = state != AppLifecycleState::Hidden;
    }
};

// The player's side of the page: tells the page whether it may play, takes its watch reports and
// sends them when playback stops, when a report is final and when the player goes. Runs on the UI
// thread; the view and the repository outlive it.
class CreatorPlayerController final : public QObject {
    Q_OBJECT

public:
    CreatorPlayerController(std::shared_ptr<CreatorsRepository> repository, QString videoId, QUrl site,
                            AppLifecycleState lifecycle);
    ~CreatorPlayerController() override;

    [[nodiscard]] const QString& pageToken() const { return m_token; }
    [[nodiscard]] const CreatorPlaybackFlags& flags() const { return m_flags; }
    [[nodiscard]] const std::optional<CreatorPlaybackReport>& pendingReport() const { return m_pending; }
    [[nodiscard]] bool validVideo() const { return m_valid; }

    // Registers the handler, sets the view up and loads the page; counts the open.
    void attach(WebView& view, std::function<void(const QUrl&)> openOutside);

    void setLifecycle(AppLifecycleState state);
    void setWindowVisible(bool visible);
    void setRouteCurrent(bool current);
    void setCapturing(bool capturing);

    // Sends the pending report when playback is not active, then tells the page.
    QCoro::Task<void> syncPlaybackActivity();
    // Sends the pending report (kept for a later flush) without waiting.
    void flushPlayback();
    // One call of the page's handler.
    void handleReport(const QVariantList& arguments);

private:
    std::shared_ptr<CreatorsRepository> m_repository;
    QString m_videoId;
    QUrl m_site;
    QString m_token;
    bool m_valid = false;
    CreatorPlaybackFlags m_flags;
    std::optional<CreatorPlaybackReport> m_pending;
    WebView* m_view = nullptr;
};

} // namespace dadav

Q_DECLARE_METATYPE(dadav::CreatorPlayerExtra)
