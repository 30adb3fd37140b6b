// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_live_session.h"

#include "core/prefs/preferences.h"
#include "desktop/channels/host_channels.h"
#include "engine/encodable_value.h"

namespace dadav {

// Drives the phone's price session by sending "start", "stop" and "isActive" over one host
// channel, and keeps the inline-results choice in the preferences. Starting turns refusals into a
// sentence for the member, while stopping and asking swallow every failure of the call. The token
// is checked before the messenger, so a signed-out member is told to sign in even where no host
// exists.
QCoro::Task<std::optional<QString>> VazezLiveSession::start(engine::BinaryMessenger* messenger,
                                                            std::optional<QString> accessToken,
                                                            QString apiBase) {
    if (!accessToken || accessToken->isEmpty())
        co_return vazez_live_text::kSignInFirst;
    if (!messenger)
        co_return vazez_live_text::kNeedsIos17;
    engine::EncodableMap arguments{{QStringLiteral("token"), engine::EncodableValue(*accessToken)},
                                   {QStringLiteral("apiBase"), engine::EncodableValue(apiBase)}};
    try {
        (void)co_await callHost(*messenger, kVazezLiveChannel, QStringLiteral("start"),
                                engine::EncodableValue(std::move(arguments)));
    } catch (const HostCallError& e) {
        // A host that does not know the channel reads the same to the member as having no
        // messenger at all.
        if (e.kind() == HostCallError::Kind::NotImplemented)
            co_return vazez_live_text::kNeedsIos17;
        // Only an error answered by the host has a code worth translating. Other kinds go on to
        // the caller, so awaiting start can still throw.
        if (e.kind() != HostCallError::Kind::Error)
            throw;
        if (e.code() == QStringLiteral("unsupported"))
            co_return vazez_live_text::kNeedsIos17;
        if (e.code() == QStringLiteral("activities_disabled"))
            co_return vazez_live_text::kActivitiesDisabled;
        // For an unknown code the host's own words are shown, and the stock sentence only fills in
        // for an empty message.
        co_return e.message().isEmpty() ? vazez_live_text::kCouldNotStart : e.message();
    }
    co_return std::nullopt;
}

QCoro::Task<void> VazezLiveSession::stop(engine::BinaryMessenger* messenger) {
    if (!messenger)
        co_return;
    try {
        (void)co_await callHost(*messenger, kVazezLiveChannel, QStringLiteral("stop"), {});
    } catch (...) { // the phone's session may already be gone; nothing to tell
    }
}

QCoro::Task<bool> VazezLiveSession::isActive(engine::BinaryMessenger* messenger) {
    if (!messenger)
        co_return false;
    try {
        const engine::EncodableValue answer =
            co_await callHost(*messenger, kVazezLiveChannel, QStringLiteral("isActive"), {});
        // get yields a pointer into `answer`, null when the value is not a bool, so an integer 1
        // counts as inactive. `answer` must stay a named local while the pointer is used.
        const bool* active = answer.get<bool>();
        co_return active&&* active;
    } catch (...) {
        co_return false;
    }
}

bool vazezOverlayInline(const Preferences& preferences) {
    return preferences.getBool(kVazezOverlayInlineKey).value_or(true);
}

void setVazezOverlayInline(Preferences& preferences, bool inlineResults) {
    preferences.setBool(kVazezOverlayInlineKey, inlineResults);
}

} // namespace dadav
