// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorials screen over a catalogue the test hands in: counts, chips, the empty footer and the
// failure panel; and the player over a fake web view and lifecycle: its page address, what it tells
// the page on lifecycle, cover and close, and where its web view may go.
#include "features/tutorials/ui/tutorials_screen.h"

#include "core/state/provider_container.h"
#include "features/tutorials/tutorial_providers.h"
#include "features/tutorials/ui/tutorial_cards.h"
#include "testing/fake_app_lifecycle.h"
#include "testing/fake_web_view_factory.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the screen as a user would, with its outer edges replaced: the catalogue provider is
// overridden, pictures fail to load, links land in `opened`, and web views and app lifecycle are
// fakes. A test calls open(), waits for the list or the failure panel because the load is
// asynchronous, then acts through widgets found by object name. The fixture's fields carry the
// state between test and screen: `answer` and `openerWorks` are read at the moment of use, so a
// test can change them between steps, while the counters and lists record what the screen asked
// for.
Json video(const char* videoId, const char* platform, const char* category, const char* title,
           const char* description) {
    return Json{{"id", videoId},        {"videoId", videoId},  {"title", title}, {"description", description},
                {"platform", platform}, {"category", category}};
}

// The mix matters to the filter tests: two web videos and one for iphone, two under labels and one
// under vault, and no video that is both iphone and vault. No title or description holds the words
// "your vault", which stand in a category label alone.
TutorialCatalog threeVideos() {
    return TutorialCatalog::fromJson(Json{
        {"version", 1},
        {"artwork", "/tutorials/header.png"},
        {"categories", Json::array({Json{{"id", "vault"}, {"label", "Your vault"}},
                                    Json{{"id", "labels"}, {"label", "Labels"}}})},
        {"videos",
         Json::array({video("aaaaaaaaaa1", "web", "vault", "Add a knife", "Photograph and file it."),
                      video("bbbbbbbbbb2", "iphone", "labels", "Scan a label", "Phone labels in seconds."),
                      video("ccccccccccc", "web", "labels", "Print labels", "Sheets and sizes.")})}});
}

class TutorialsScreenTest : public test::WidgetTest {
protected:
    // Each load answers with `catalogue`, or fails without one.
    void open(std::optional<TutorialCatalog> catalogue) {
        // Kept in the fixture, not captured by value, so a test can put in another answer before
        // it presses retry.
        answer = std::move(catalogue);
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(tutorialCatalogProvider, [this](Ref&) -> QCoro::Task<TutorialCatalog> {
                // Counted before the throw, so failed loads count as well.
                ++loads;
                // The co_return below makes this lambda a coroutine, so the exception travels in
                // the task and comes out where the task is awaited.
                if (!answer)
                    throw TutorialCatalogUnavailable();
                co_return *answer;
            })});
        TutorialsScreen::Services services;
        services.opener = [this](QUrl url) -> QCoro::Task<bool> {
            // Noted whatever the answer is, so an opening that fails is recorded too.
            opened << url.toString();
            co_return openerWorks;
        };
        services.suggest = [this] { ++suggested; };
        services.player.webViews = views;
        services.player.lifecycle = lifecycle;
        services.player.site = QUrl(u"http://127.0.0.1:54330"_s);
        services.player.embedOrigin = u"https://embed.test"_s;
        // With no co_ keyword this is a plain function, so it throws during the call itself and
        // not at the await.
        services.images = [](QString) -> QCoro::Task<QByteArray> { throw std::runtime_error("offline"); };
        auto& screen = show(std::make_unique<TutorialsScreen>(*container, std::move(services)));
        // A fixed size gives the gallery shots and the card rectangles used by clickCard() the
        // same layout from run to run.
        screen.resize(test::kGalleryWidth, test::kGalleryHeight);
        // The local reference hides the field of the same name, hence this->. The pointer does not
        // own the screen, which was handed to show().
        this->screen = &screen;
    }
    // Looks at all widgets with the name, as an old and a new one can exist side by side, and
    // isVisible() also needs the ancestors to be visible. No match gives false and not a failure,
    // so waitFor can poll with it.
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    [[nodiscard]] QString count() const { return find<QLabel>(u"tutorialsCount"_s).text(); }
    [[nodiscard]] QListView& list() const { return find<QListView>(u"tutorialsList"_s); }
    // Clicks a part of the card in `row`.
    void clickCard(int row, TutorialCardDelegate::Part part) {
        // The buttons are painted by the delegate and are not widgets, so the place to click is
        // worked out from the same rectangle functions the delegate offers.
        const QRect cell = list().visualRect(list().model()->index(row, 0));
        // The cell includes the gap to the right and below; taking it off leaves the card itself.
        const QRect card = cell.adjusted(0, 0, -TutorialCardDelegate::kGap, -TutorialCardDelegate::kGap);
        const QRect target = part == TutorialCardDelegate::Part::YouTube
                                 ? TutorialCardDelegate::youtubeRect(card)
                                 : TutorialCardDelegate::watchRect(card);
        // visualRect() speaks in viewport coordinates, so the click goes to the viewport and not
        // to the list.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, target.center());
    }
    // Needs an opened player: before that the factory has made no view to refer to.
    [[nodiscard]] test::FakeWebView& page() const { return *views->last; }
    [[nodiscard]] QString lastScript() const {
        return page().scripts.empty() ? QString() : page().scripts.back();
    }

    // Shared with the services, so the test still reaches the fakes after the services have been
    // moved into the screen.
    std::shared_ptr<test::FakeWebViewFactory> views = std::make_shared<test::FakeWebViewFactory>();
    std::shared_ptr<test::FakeAppLifecycle> lifecycle = std::make_shared<test::FakeAppLifecycle>();
    std::optional<TutorialCatalog> answer;
    std::unique_ptr<ProviderContainer> container;
    QWidget* screen = nullptr;
    QStringList opened;
    // The scripts of a closed web view, copied while it goes, since page() can't be asked
    // afterwards.
    std::vector<QString> seen;
    bool openerWorks = true;
    int loads = 0;
    int suggested = 0;
};

TEST_F(TutorialsScreenTest, CountsChipsAndTheEmptyFooterFollowTheFilter) {
    open(threeVideos());
    ASSERT_TRUE(waitFor([&] { return shows(u"tutorialsList"_s); }));
    // Watches the model through the filter changes below. In Warning mode it logs a broken model
    // rule instead of aborting.
    QAbstractItemModelTester tester(list().model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(count(), u"3 tutorials"_s);
    EXPECT_FALSE(shows(u"tutorialsEmpty"_s));
    EXPECT_TRUE(find<QAbstractButton>(u"tutorialsDevice_all"_s).isChecked());
    EXPECT_TRUE(find<QAbstractButton>(u"tutorialsTopic_all"_s).isChecked());
    EXPECT_TRUE(shows(u"tutorialsTopic_labels"_s));
    // Row 1 is the label video; the role gives the category's label "Labels", not its id "labels".
    EXPECT_EQ(list().model()->index(1, 0).data(TutorialCardsModel::CategoryRole).toString(), u"Labels"_s);
    EXPECT_EQ(list().model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              u"Play Scan a label (Phone)"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"tutorials"_s));

    click(u"tutorialsDevice_iphone"_s);
    EXPECT_EQ(count(), u"1 tutorial"_s);
    click(u"tutorialsDevice_iphone"_s);
    EXPECT_TRUE(find<QAbstractButton>(u"tutorialsDevice_iphone"_s).isChecked()) << "a key is always set";
    // Device and topic must both match: the one vault video is for the web, so with iphone still
    // chosen nothing is left.
    click(u"tutorialsTopic_vault"_s);
    EXPECT_EQ(count(), u"0 tutorials"_s);
    EXPECT_TRUE(shows(u"tutorialsEmpty"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"tutorials_empty"_s));
    // Adds a search text to the two chips, so "show all" has three filters to undo.
    type(u"tutorialsSearch"_s, u"labels"_s);
    click(u"tutorialsShowAll"_s);
    EXPECT_EQ(count(), u"3 tutorials"_s);
    EXPECT_TRUE(find<QLineEdit>(u"tutorialsSearch"_s).text().isEmpty());
    EXPECT_TRUE(find<QAbstractButton>(u"tutorialsTopic_all"_s).isChecked());

    // Case and extra spaces don't count. "Phone labels in seconds." matches, while "Print labels"
    // lacks the word phone.
    type(u"tutorialsSearch"_s, u"  PHONE  labels"_s);
    EXPECT_EQ(count(), u"1 tutorial"_s);
    find<QLineEdit>(u"tutorialsSearch"_s).clear();
    type(u"tutorialsSearch"_s, u"your vault"_s);
    EXPECT_EQ(count(), u"0 tutorials"_s) << "category labels are not searched";
    click(u"tutorialsSuggest"_s);
    EXPECT_EQ(suggested, 1);
}

// The first load throws because there is no answer. Two loads at the end mean the first one and
// the retry: opening the website starts none.
TEST_F(TutorialsScreenTest, AFailedLoadShowsThePanelAndTryAgainLoadsAnew) {
    open(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return shows(u"tutorialsFailure"_s); }));
    EXPECT_EQ(find<QLabel>(u"tutorialsFailureText"_s).text(),
              u"Could not load tutorials. Check your connection and try again."_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"tutorials_failure"_s));
    click(u"tutorialsWebsite"_s);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_TRUE(opened.front().endsWith(u"/tutorials"_s));
    // Set before the click, because the provider reads it when the new load runs.
    answer = threeVideos();
    click(u"tutorialsRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"tutorialsList"_s); }));
    EXPECT_EQ(loads, 2);
}

TEST_F(TutorialsScreenTest, ThePlayerTellsThePageWhenItIsOutOfSightAndWhenItCloses) {
    open(threeVideos());
    ASSERT_TRUE(waitFor([&] { return shows(u"tutorialsList"_s); }));
    clickCard(0, TutorialCardDelegate::Part::Play);
    ASSERT_TRUE(waitFor([&] { return shows(u"TutorialPlayerScreen"_s); }));
    ASSERT_EQ(page().loads.size(), 1u);
    // The address joins the configured site, the video id of row 0 and the starting state: not
    // active, but visible.
    EXPECT_EQ(page().loads.front().url.toString(),
              u"http://127.0.0.1:54330/creator-embed.html?v=aaaaaaaaaa1&active=0&visible=1"_s);
    EXPECT_TRUE(page().mediaWithoutGesture);
    EXPECT_TRUE(page().fullScreenAllowed);
    page().finish(page().loads.front().url);
    EXPECT_TRUE(lastScript().contains(u"dadavPlaybackVisible=true"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"tutorial_player"_s));

    // The second argument of setActive follows visibility, and the script ends with the embed
    // origin that open() configured.
    lifecycle->set(AppLifecycleState::Hidden);
    EXPECT_TRUE(lastScript().contains(u"setActive(false,false)"_s));
    EXPECT_TRUE(lastScript().contains(u"pauseVideo"_s));
    EXPECT_TRUE(lastScript().endsWith(u"'https://embed.test');"_s));
    // Remembered so that coming back can be shown to send exactly one script.
    const std::size_t told = page().scripts.size();
    lifecycle->set(AppLifecycleState::Resumed);
    EXPECT_EQ(page().scripts.size(), told + 1);
    EXPECT_TRUE(lastScript().contains(u"setActive(false,true)"_s));
    EXPECT_FALSE(lastScript().contains(u"playVideo"_s)) << "the app never asks the video to play";

    // Navigations and new windows: frames go anywhere, the top stays, the rest opens the watch page.
    EXPECT_EQ(
        page().navigate(QUrl(u"https://www.youtube-nocookie.com/embed/x"_s), WebNavigationType::Other, false),
        WebNavigationDecision::Allow);
    EXPECT_EQ(page().navigate(QUrl(u"https://elsewhere.test/"_s)), WebNavigationDecision::Cancel);
    EXPECT_EQ(page().openWindow(QUrl(u"https://elsewhere.test/pop"_s)), WebNavigationDecision::Cancel);
    EXPECT_EQ(page().navigate(QUrl()), WebNavigationDecision::Cancel);
    // Three requests were cancelled above, but the one with an empty address must open nothing, so
    // two openings are expected.
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    // The wait ends as soon as two have come; draining gives an unwanted third the chance to show
    // up before the comparison.
    test::drainEvents();
    EXPECT_EQ(opened, (QStringList{u"https://www.youtube.com/watch?v=aaaaaaaaaa1"_s,
                                   u"https://www.youtube.com/watch?v=aaaaaaaaaa1"_s}))
        << "the video's own page, never the one the frame asked for, and nothing for an empty address";

    openerWorks = false;
    click(u"tutorialPlayerYoutube"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"snackBarText"_s); }));
    EXPECT_EQ(find<QLabel>(u"snackBarText"_s).text(), u"Could not open YouTube. Please try again."_s);

    // Hooked up before the close, since the web view and its scripts are gone afterwards.
    page().whenGone = [this](const test::FakeWebView& gone) { seen = gone.scripts; };
    TutorialPlayerScreen* player = static_cast<TutorialsScreen*>(screen)->player();
    ASSERT_NE(player, nullptr);
    // Searched under the player, so a back button of the same name elsewhere on the screen can't
    // be taken by mistake.
    player->findChild<QAbstractButton*>(u"appBarBack"_s)->click();
    ASSERT_TRUE(waitFor([&] {
        // The closed player goes on a later turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !shows(u"TutorialPlayerScreen"_s) && !seen.empty();
    }));
    EXPECT_TRUE(seen.back().contains(u"pauseVideo"_s)) << "closing pauses the video";
    EXPECT_TRUE(shows(u"tutorialsList"_s));
}

TEST_F(TutorialsScreenTest, APlayerOpenedInTheBackgroundLoadsHidden) {
    // Set before the player exists, so it has to read the current state when it opens and can't
    // rely on hearing a change.
    lifecycle->set(AppLifecycleState::Inactive);
    open(threeVideos());
    ASSERT_TRUE(waitFor([&] { return shows(u"tutorialsList"_s); }));
    // The YouTube part of a card goes straight to the opener with that row's video, without a
    // player.
    clickCard(1, TutorialCardDelegate::Part::YouTube);
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front(), u"https://www.youtube.com/watch?v=bbbbbbbbbb2"_s);
    clickCard(1, TutorialCardDelegate::Part::Play);
    ASSERT_TRUE(waitFor([&] { return shows(u"TutorialPlayerScreen"_s); }));
    EXPECT_EQ(QUrlQuery(page().loads.front().url).queryItemValue(u"visible"_s), u"0"_s);
}

} // namespace
} // namespace dadav
