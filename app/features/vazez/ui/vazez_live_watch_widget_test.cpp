// SPDX-License-Identifier: GPL-3.0-or-later
// The live watch offscreen on the fake web view: start page, view settings, bookmarks, the add
// dialog's check, the result sheet and the teardown of the page.
#include "features/vazez/ui/vazez_live_watch_screen.h"

#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "testing/fake_web_view_factory.h"
#include "testing/gallery.h"
#include "testing/held_answers.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Encodes a real picture for the fake view to hand out as its grab. The pale bar covers x 300 to
// 1000 and y 330 to 400; the corner radius of 35 is half its height of 70, so both ends are full
// half circles.
QByteArray frameJpeg() {
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0x18, 0x30));
    QPainter painter(&image);
    painter.setBrush(QColor(0xD0, 0xD4, 0xDA));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(300, 330, 700, 70), 35, 35);
    // The painter lets go of the image here, before it is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 82);
    return bytes;
}

class VazezLiveWatchTest : public test::WidgetTest {
protected:
    VazezLiveWatchScreen& open(std::optional<QString> url = std::nullopt) {
        VazezLiveWatchScreen::Services s;
        s.webViews = views;
        s.preferences = preferences;
        s.check.identify = [this](QByteArray, std::optional<QString> hint) {
            // A missing hint is recorded as "-", which keeps it apart from an empty title.
            hints << hint.value_or(u"-"_s);
            return test::answerOf(identifies.hold());
        };
        s.check.price = [this](QString title) {
            priced << title;
            return test::answerOf(prices.hold());
        };
        // Finishes at once, so a credit refresh never holds up a check.
        s.check.refreshCredits = []() -> QCoro::Task<void> { co_return; };
        s.push = [this](QString location) { pushed << location; };
        s.haptics = std::make_shared<Haptics>();
        // The factory moves s out by reference, so it can build one usable screen per call of
        // open().
        return showFilling(
            [&](QWidget* parent) { return new VazezLiveWatchScreen(url, std::move(s), parent); });
    }
    // Looks from the top-level window down, so that dialogs and sheets placed outside the test
    // root are found too. A key that does not exist counts as not shown.
    bool shown(const QString& key) const {
        const auto* widget = root().window()->findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // Dereferences the lookup directly, so wait for shown() on the key, or on another key of the
    // same dialog, before calling it.
    QWidget& inWindow(const QString& key) const { return *root().window()->findChild<QWidget*>(key); }

    // Shared with the screen, so a test can read the view and the stored values that the screen
    // worked on.
    std::shared_ptr<test::FakeWebViewFactory> views = std::make_shared<test::FakeWebViewFactory>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    // size() counts answers still waiting: 1 while a check is held, 0 again after complete().
    test::HeldAnswers<VazezIdentity> identifies;
    test::HeldAnswers<VazezQuote> prices;
    QStringList hints;
    QStringList priced;
    QStringList pushed;
};

TEST_F(VazezLiveWatchTest, OpensTheStartPageWithTheWatchSettings) {
    VazezLiveWatchScreen& screen = open(u"javascript:alert(1)"_s);
    test::FakeWebView& view = *views->last;
    // One load in all means the refused javascript: address never reached the view before the
    // start page did.
    ASSERT_EQ(view.loads.size(), 1u);
    EXPECT_EQ(view.loads[0].url, QUrl(u"https://www.whatnot.com/"_s));
    EXPECT_EQ(view.userAgent, kVazezWatchUserAgent);
    EXPECT_TRUE(view.mediaWithoutGesture);
    // The intent: address is cancelled while https on another host is allowed, so the choice is
    // not tied to the start site.
    EXPECT_EQ(view.navigate(QUrl(u"intent://x"_s)), WebNavigationDecision::Cancel);
    EXPECT_EQ(view.navigate(QUrl(u"https://www.ebay.com/"_s)), WebNavigationDecision::Allow);
    view.progress(40);
    EXPECT_TRUE(find<QWidget>(u"vazezWatchProgress"_s).isVisible());
    view.progress(100);
    EXPECT_FALSE(find<QWidget>(u"vazezWatchProgress"_s).isVisible());
    // Bookmark keys count from zero by position: 1 is eBay and 2 is Amazon in the starting list.
    EXPECT_EQ(find<QPushButton>(u"vazezBookmark2"_s).text(), u"Amazon"_s);
    click(u"vazezBookmark1"_s);
    EXPECT_EQ(view.loads.back().url, QUrl(u"https://www.ebay.com/"_s));
    click(u"vazezWatchReload"_s);
    EXPECT_EQ(view.reloads, 1);
    // One back arrow, which goes back in the page while the page has somewhere to go.
    const QList<QAbstractButton*> buttons = root().findChildren<QAbstractButton*>();
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(),
                            [](QAbstractButton* b) { return b->accessibleName() == u"Back"_s; }),
              1);
    click(u"appBarBack"_s);
    EXPECT_EQ(view.backs, 1);
    // Opening the screen is enough to set this mark; no bookmark has been edited here.
    EXPECT_EQ(preferences->getBool(kVazezAmazonSeededKey), true);
    (void)screen;
}

TEST_F(VazezLiveWatchTest, TheAddDialogRefusesABadAddressAndAddsAGoodOne) {
    VazezLiveWatchScreen& screen = open();
    click(u"vazezAddWebsite"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezAddUrl"_s); }));
    auto& field = static_cast<QLineEdit&>(inWindow(u"vazezAddUrl"_s));
    field.setText(u"ftp://files.example"_s);
    static_cast<QPushButton&>(inWindow(u"vazezAddOpen"_s)).click();
    // A dialog that stays open gives nothing to wait for, so pending events are run first; a
    // wrongly accepted address would have closed it by then.
    test::drainEvents();
    ASSERT_TRUE(shown(u"vazezAddUrl"_s));
    EXPECT_EQ(static_cast<QLabel&>(inWindow(u"vazezAddUrlError"_s)).text(), vazez_watch_text::kInvalidUrl);
    field.setText(u"knifeshop.example/live"_s);
    static_cast<QPushButton&>(inWindow(u"vazezAddOpen"_s)).click();
    // Three starting bookmarks and the new one make four.
    ASSERT_TRUE(waitFor([&] { return screen.bookmarks().size() == 4; }));
    EXPECT_EQ(screen.bookmarks().back(), (std::pair{u"Knifeshop"_s, u"https://knifeshop.example/live"_s}));
    EXPECT_EQ(views->last->loads.back().url, QUrl(u"https://knifeshop.example/live"_s));
    EXPECT_EQ(preferences->getStringList(kVazezBookmarksKey)->size(), 4);
}

TEST_F(VazezLiveWatchTest, ACheckPricesTheFrameInTheSheet) {
    VazezLiveWatchScreen& screen = open(u"https://www.whatnot.com/live/abc"_s);
    test::FakeWebView& view = *views->last;
    view.pageTitle = u"Knife night"_s;
    view.jpegShot = frameJpeg();
    click(u"vazezWatchCheck"_s);
    ASSERT_TRUE(waitFor([&] { return identifies.size() == 1; }));
    // The frame is grabbed once, at quality 82, and the page title travels with it as the hint.
    EXPECT_EQ(view.jpegQualities, std::vector{82});
    EXPECT_EQ(hints, QStringList{u"Knife night"_s});
    EXPECT_TRUE(screen.checking());
    EXPECT_FALSE(find<QPushButton>(u"vazezWatchCheck"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"vazezWatchCheck"_s).text(), vazez_watch_text::kChecking);
    VazezIdentity named;
    named.identified = true;
    named.brand = u"Microtech"_s;
    named.model = u"Ultratech"_s;
    // Releasing the identification is what lets the check go on to ask for a price.
    identifies.complete(named);
    ASSERT_TRUE(waitFor([&] { return prices.size() == 1; }));
    VazezQuote quote;
    // The sheet's line is expected to show the 240 and 290 of this band, not the leading 265.
    quote.market = PriceBand{265, 240, 290, 11};
    quote.retail = PriceBand{329, std::nullopt, std::nullopt, 2};
    prices.complete(quote);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezLiveTitle"_s); }));
    EXPECT_EQ(static_cast<QLabel&>(inWindow(u"vazezLiveLine0"_s)).text(), u"Market $240\u2013$290"_s);
    EXPECT_TRUE(test::renderGalleryShot(*root().window(), u"vazez_live_watch"_s));
    // Confirming ends the check and pushes the market route, with the space between brand and
    // model written as %20.
    static_cast<QPushButton&>(inWindow(u"vazezLiveConfirmName"_s)).click();
    ASSERT_TRUE(waitFor([&] { return !screen.checking(); }));
    EXPECT_EQ(pushed, QStringList{u"/market/vazez?q=Microtech%20Ultratech"_s});

    // A view with nothing to grab says so and lets the member press again.
    view.jpegShot.clear();
    click(u"vazezWatchCheck"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.checking(); }));
    // The first identification was completed earlier, so zero shows that the press without a frame
    // asked for none.
    EXPECT_EQ(identifies.size(), 0);
}

TEST_F(VazezLiveWatchTest, ThePageStopsAndEmptiesWhenTheScreenGoes) {
    VazezLiveWatchScreen::Services s;
    s.webViews = views;
    // Built without the fixture's open(), so the test owns the screen and can destroy it at a
    // chosen moment.
    auto watch = std::make_unique<VazezLiveWatchScreen>(std::nullopt, std::move(s));
    int stops = 0;
    QUrl last;
    // The values are copied out inside the callback because the view no longer exists once reset()
    // returns.
    views->last->whenGone = [&](const test::FakeWebView& view) {
        stops = view.stops;
        last = view.loads.back().url;
    };
    watch.reset();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(last, QUrl(u"about:blank"_s));
}

} // namespace
} // namespace dadav
