// SPDX-License-Identifier: GPL-3.0-or-later
// What the player page is told and where its web view may go.
#include "features/tutorials/tutorial_catalog.h"
#include "features/tutorials/tutorial_player.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the three pure functions of the player and the `visible` rule of `TutorialPlayback`,
// without a web view. The script is compared as text, the page address as a whole URL, and the
// navigation policy through a table of targets. This site serves as the base for the address and
// for the table, and its explicit port lets a case differ in the port alone.
const QUrl kSite(u"http://127.0.0.1:54330"_s);

TEST(TutorialPlayer, TheScriptTellsVisibilityAndPausesOnlyWhenHidden) {
    const QString origin = u"https://embed.test"_s;
    EXPECT_EQ(tutorialPlaybackScript(true, origin),
              u"window.dadavPlaybackActive=false;window.dadavPlaybackVisible=true;"
              "window.dadavPlayback?.setActive(false,true);"_s);
    // The hidden script opens with the same statements as the visible one, with false in both
    // places, and adds the pause command at the end.
    const QString hidden = tutorialPlaybackScript(false, origin);
    EXPECT_TRUE(hidden.startsWith(u"window.dadavPlaybackActive=false;window.dadavPlaybackVisible=false;"
                                  "window.dadavPlayback?.setActive(false,false);"_s));
    EXPECT_TRUE(
        hidden.endsWith(u"document.querySelector('iframe')?.contentWindow.postMessage(JSON.stringify({"
                        "event:'command',func:'pauseVideo',args:[]}), 'https://embed.test');"_s));
    EXPECT_FALSE(hidden.contains(u"playVideo"_s));
    // A visible page gets no message to its frame at all.
    EXPECT_FALSE(tutorialPlaybackScript(true, origin).contains(u"postMessage"_s));

    TutorialPlayback playback;
    EXPECT_TRUE(playback.visible());
    // Each flag is turned off alone, here and below, because either one is enough to hide the
    // player.
    playback.routeCurrent = false;
    EXPECT_FALSE(playback.visible());
    playback = {.appActive = false, .routeCurrent = true};
    EXPECT_FALSE(playback.visible());
}

TEST(TutorialPlayer, ThePageAddressCarriesTheVideoAndTheVisibilityInOrder) {
    const TutorialVideo video(u"aaaaaaaaaa1"_s, u"T"_s, u"D"_s, u"web"_s, u"labels"_s);
    const QUrl shown = tutorialPlayerAddress(kSite, video, true);
    // The whole address is compared, so the order `v`, `active`, `visible` is part of what is
    // checked.
    EXPECT_EQ(shown.toString(),
              u"http://127.0.0.1:54330/creator-embed.html?v=aaaaaaaaaa1&active=0&visible=1"_s);
    EXPECT_EQ(QUrlQuery(tutorialPlayerAddress(kSite, video, false)).queryItemValue(u"visible"_s), u"0"_s);
}

TEST(TutorialPlayer, NavigationStaysOnThePlayerPage) {
    struct Case {
        QString url;
        bool mainFrame;
        TutorialNavigation decision;
    };
    const std::vector<Case> cases{
        {u"http://127.0.0.1:54330/creator-embed.html?v=x"_s, true, TutorialNavigation::Allow},
        {u"https://www.youtube-nocookie.com/embed/x"_s, false, TutorialNavigation::Allow},
        {u"https://anywhere.test/"_s, false, TutorialNavigation::Allow},
        {u"http://127.0.0.1:54330/other.html"_s, true, TutorialNavigation::RefuseAndOpenVideo},
        {u"http://127.0.0.1:54331/creator-embed.html"_s, true, TutorialNavigation::RefuseAndOpenVideo},
        {u"https://127.0.0.1:54330/creator-embed.html"_s, true, TutorialNavigation::RefuseAndOpenVideo},
        {u"http://localhost:54330/creator-embed.html"_s, true, TutorialNavigation::RefuseAndOpenVideo},
        {u"https://www.youtube.com/watch?v=other"_s, true, TutorialNavigation::RefuseAndOpenVideo},
        {u""_s, true, TutorialNavigation::Refuse},
    };
    // The trace names the address, since several rows expect the same decision.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(tutorialNavigation(kSite, QUrl(c.url), c.mainFrame), c.decision);
    }
    // A site on the scheme's default port matches an address that leaves the port out.
    EXPECT_EQ(tutorialNavigation(QUrl(u"https://site.test"_s),
                                 QUrl(u"https://site.test:443/creator-embed.html"_s), true),
              TutorialNavigation::Allow);
}

} // namespace
} // namespace dadav
