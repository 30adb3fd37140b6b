// SPDX-License-Identifier: GPL-3.0-or-later
// The lock-screen session against a host without the channel and a scripted one.
#include "features/vazez/vazez_live_session.h"

#include "core/prefs/preferences.h"
#include "engine/binary_messenger.h"
#include "testing/run_task.h"
#include "testing/scripted_host_channel.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Plays the phone's side of the session channel and checks what the member would be told. A
// MessengerLink has two ends: the session calls go out through app(), and a ScriptedHostChannel on
// host() answers them. Each answer has to be scripted before the call it is meant for. The last
// test leaves the channel aside and covers the overlay's defaults and its stored choice.
const QString kToken = u"access-1"_s;
const QString kBase = u"https://dadav.test"_s;

TEST(VazezLiveSessionTest, AHostWithoutTheChannelNeverStartsASession) {
    // Nothing listens on the host end, so start has to get its sentence from the NotImplemented
    // branch.
    engine::MessengerLink link;
    EXPECT_EQ(runTask(VazezLiveSession::start(&link.app(), kToken, kBase)), vazez_live_text::kNeedsIos17);
    EXPECT_EQ(runTask(VazezLiveSession::start(&link.app(), std::nullopt, kBase)),
              vazez_live_text::kSignInFirst);
    // Both the token and the messenger are unusable here, which pins the order of the checks:
    // signing in comes first.
    EXPECT_EQ(runTask(VazezLiveSession::start(nullptr, u""_s, kBase)), vazez_live_text::kSignInFirst);
    EXPECT_EQ(runTask(VazezLiveSession::start(nullptr, kToken, kBase)), vazez_live_text::kNeedsIos17);
    EXPECT_FALSE(runTask(VazezLiveSession::isActive(&link.app())));
    EXPECT_FALSE(runTask(VazezLiveSession::isActive(nullptr)));
    // There is no result to compare; the point is that the failed call raises nothing.
    runTask(VazezLiveSession::stop(&link.app()));
}

TEST(VazezLiveSessionTest, PlatformRefusalsBecomeSentences) {
    engine::MessengerLink link;
    test::ScriptedHostChannel host{link.host(), kVazezLiveChannel};
    struct Case {
        const char* code;
        const char* message;
        QString expected;
    };
    // The first row carries a message too, showing that a known code outranks the host's text. The
    // two "busy" rows differ only in the message, which is passed on when present and replaced
    // when empty.
    const Case cases[] = {
        {"unsupported", "old", vazez_live_text::kNeedsIos17},
        {"activities_disabled", "", vazez_live_text::kActivitiesDisabled},
        {"busy", "Another session runs.", u"Another session runs."_s},
        {"busy", "", vazez_live_text::kCouldNotStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.answerError(u"start"_s, QString::fromUtf8(c.code), QString::fromUtf8(c.message));
        EXPECT_EQ(runTask(VazezLiveSession::start(&link.app(), kToken, kBase)), c.expected);
    }
    // An empty reply is enough for success, because start ignores the value and looks only at
    // whether the call failed.
    host.answerValue(u"start"_s, {});
    EXPECT_EQ(runTask(VazezLiveSession::start(&link.app(), kToken, kBase)), std::nullopt);
    const engine::EncodableMap* sent = host.calls().back().arguments.get<engine::EncodableMap>();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at(u"token"_s), engine::EncodableValue(kToken));
    EXPECT_EQ(sent->at(u"apiBase"_s), engine::EncodableValue(kBase));

    host.answerValue(u"isActive"_s, engine::EncodableValue(true));
    EXPECT_TRUE(runTask(VazezLiveSession::isActive(&link.app())));
    // An integer 1 is not accepted as true.
    host.answerValue(u"isActive"_s, engine::EncodableValue(std::int32_t{1}));
    EXPECT_FALSE(runTask(VazezLiveSession::isActive(&link.app())));
    host.answerError(u"isActive"_s, u"x"_s, u"y"_s);
    EXPECT_FALSE(runTask(VazezLiveSession::isActive(&link.app())));
    host.answerError(u"stop"_s, u"x"_s, u"y"_s);
    runTask(VazezLiveSession::stop(&link.app()));
    // The error was swallowed, so the count is what proves that the request reached the host.
    EXPECT_EQ(host.count(u"stop"_s), 1);
}

TEST(VazezLiveSessionTest, OverlayIsNeverSupportedAndInlineByDefault) {
    static_assert(!VazezOverlay::isSupported());
    InMemoryPreferences preferences;
    EXPECT_TRUE(vazezOverlayInline(preferences));
    setVazezOverlayInline(preferences, false);
    EXPECT_FALSE(vazezOverlayInline(preferences));
    // The key is spelled out instead of using the constant, so that changing the constant, which
    // would lose members' stored choices, fails here.
    EXPECT_EQ(preferences.getBool(u"vazez_overlay_inline"_s), false);
}

} // namespace
} // namespace dadav
