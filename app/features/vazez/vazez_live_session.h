// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

class Preferences;

inline const QString kVazezLiveChannel = QStringLiteral("app.dadav/vazez_live");

namespace vazez_live_text {
inline const QString kSignInFirst = QStringLiteral("Sign in first.");
inline const QString kNeedsIos17 = QStringLiteral("Needs iOS 17 or later.");
inline const QString kActivitiesDisabled =
    QStringLiteral("Enable Live Activities for DADAV in Settings first.");
inline const QString kCouldNotStart = QStringLiteral("Couldn't start the session.");
} // namespace vazez_live_text

// The lock-screen price session of the phone editions, over "app.dadav/vazez_live". No host of this
// edition answers the channel, so `start` always tells the member why and `isActive` is false. A
// null messenger counts as a host without the channel.
class VazezLiveSession final {
public:
    VazezLiveSession() = delete;

    // None once started, else the member's sentence. The token is never logged.
    [[nodiscard]] static QCoro::Task<std::optional<QString>>
    start(engine::BinaryMessenger* messenger, std::optional<QString> accessToken, QString apiBase);
    // Never fails.
    [[nodiscard]] static QCoro::Task<void> stop(engine::BinaryMessenger* messenger);
    // False when the host answers anything but true, or the call fails.
    [[nodiscard]] static QCoro::Task<bool> isActive(engine::BinaryMessenger* messenger);
};

// The floating price bubble of the phone editions; never supported here, so results are inline.
namespace VazezOverlay {
[[nodiscard]] constexpr bool isSupported() {
    return false;
}
[[nodiscard]] constexpr bool start() {
    return false;
}
} // namespace VazezOverlay

inline const QString kVazezOverlayInlineKey = QStringLiteral("vazez_overlay_inline");

// Whether results show inline; absent counts as true.
[[nodiscard]] bool vazezOverlayInline(const Preferences& preferences);
void setVazezOverlayInline(Preferences& preferences, bool inlineResults);

} // namespace dadav
