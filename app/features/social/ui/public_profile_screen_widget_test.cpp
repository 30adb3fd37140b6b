// SPDX-License-Identifier: GPL-3.0-or-later
// The public profile page offscreen: another member's page with its showcase and for-sale strip,
// one's own page, a missing profile or showcase, the menu by block state, a friend request, and the
// rules the page applies (initials, the for-sale filter, the photo note, ask labels).
#include "features/social/ui/public_profile_screen.h"

#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "features/social/ui/social_avatar.h"
#include "shared/glass_panel.h"
#include "shared/snack_bar.h"
#include "testing/encoded_image.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::kScriptedMember;
using test::ScriptedResponse;

// Runs the profile page against two scripted servers: the backend answers the profile RPC and
// serves the cover image, while the site answers the showcase, the block list and friend requests.
// The tests script the answers, build the page with open(), then poll with waitFor() because the
// answers arrive asynchronously. Navigation is checked through a router that the fixture also
// hands to the page's container. The two rule tests at the top need none of this and call the
// helper functions directly.
const QString kProfileRpc = u"/rest/v1/rpc/public_profile"_s;
const QString kShowcase = u"/api/u/ann/showcase"_s;
const QString kCoverPath = u"/storage/v1/object/public/showcase/a.png"_s;

// Initials go by grapheme and not by UTF-16 unit: the last case is five units joined by U+200D and
// must come back whole. A name of spaces counts as no name, so "   " with handle "bob" gives "B",
// and a bullet stands in when the handle is blank or missing too.
TEST(PublicProfileRules, InitialsTakeTheFirstGraphemeOfTheNameElseTheHandle) {
    struct Case {
        QString name;
        std::optional<QString> handle;
        QString initial;
    };
    const Case cases[] = {
        {u"ann blade"_s, u"ann"_s, u"A"_s},
        {u"   "_s, u"bob"_s, u"B"_s},
        {QString(), std::nullopt, u"\u2022"_s},
        {u"  "_s, u"  "_s, u"\u2022"_s},
        {u"e\u0301mile"_s, std::nullopt, u"E\u0301"_s}, // a letter with its combining accent
        {u"\U0001F469\u200D\U0001F52C lab"_s, std::nullopt,
         u"\U0001F469\u200D\U0001F52C"_s}, // one emoji sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(publicProfileInitial(c.name, c.handle), c.initial) << c.name.toStdString();
}

// Only s1 has its cover on the backend's origin. s2 is dropped for its foreign host and s3 for
// having no cover. The first note check stays false although s2 has a foreign photo, so for-sale
// items do not trigger the note; a showcased item with a foreign cover, such as d, does.
TEST(PublicProfileRules, ForSaleNeedsAShareSafeCoverAndTheNoteCountsHiddenPhotos) {
    const QUrl origin(u"https://proj.example.co"_s);
    const Showcase showcase = Showcase::fromJson(Json::parse(R"({
        "items":[{"id":"a","cover_image_url":"https://proj.example.co/storage/v1/object/public/s/a.jpg"},
                 {"id":"b"},{"id":"c","cover_image_url":""}],
        "for_sale":[{"id":"s1","cover_image_url":"https://proj.example.co/storage/v1/object/public/s/1.jpg"},
                    {"id":"s2","cover_image_url":"https://shop.example.com/2.jpg"},
                    {"id":"s3"}]})"));
    const std::vector<ForSaleItem> shown = shownForSale(showcase, origin);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id(), u"s1"_s);
    EXPECT_FALSE(showcaseHidesPhotos(showcase, origin)) << "items without a photo need no note";
    EXPECT_TRUE(showcaseHidesPhotos(
        Showcase::fromJson(
            Json::parse(R"({"items":[{"id":"d","cover_image_url":"https://shop.example.com/d.jpg"}]})")),
        origin));

    // A kind the page does not know, such as "swap", gets the same neutral label as no kind, so an
    // unfamiliar value from the server never reaches the page as text.
    const std::pair<std::optional<QString>, QString> labels[] = {{u"sell"_s, u"SELL"_s},
                                                                 {u"trade"_s, u"TRADE"_s},
                                                                 {u"both"_s, u"SELL / TRADE"_s},
                                                                 {u"swap"_s, u"AVAILABLE"_s},
                                                                 {std::nullopt, u"AVAILABLE"_s}};
    for (const auto& [kind, label] : labels)
        EXPECT_EQ(forSaleAskLabel(kind), label);
}

// Starts on /messages and then pushes the profile, so the profile has a page beneath it in the
// history. The other routes are places the page can lead to, which lets a test compare
// router->location() after a tap. The router must be started before the push.
std::shared_ptr<Router> profileRouter() {
    std::vector<std::vector<Route>> branches(1);
    branches[0].push_back(routes::page(u"/messages"_s, u"MessagesScreen"_s, {},
                                       {routes::page(u":id"_s, u"ConversationScreen"_s)}));
    branches[0].push_back(routes::page(u"/compare/:handle"_s, u"CompareScreen"_s));
    branches[0].push_back(routes::page(u"/k/:token"_s, u"SharedKnifeScreen"_s));
    std::vector<Route> top;
    top.push_back(routes::page(u"/u/:handle"_s, u"PublicProfileScreen"_s));
    RouterOptions options;
    options.initialLocation = u"/messages"_s;
    auto router = std::make_shared<Router>(RouteTable(std::move(top), std::move(branches)), options);
    router->start();
    (void)router->push(u"/u/ann"_s);
    return router;
}

class PublicProfileTest : public test::WidgetTest {
protected:
    PublicProfileTest()
        : w(kScriptedMember, {overrideWithValue(routerProvider, router)}) {
        // A real PNG is served at the path that cover() points to, so tiles with an allowed cover
        // have an image to load.
        ScriptedResponse cover;
        cover.headers = {{"Content-Type", "image/png"}};
        cover.body = test::filledImage(QSize(400, 300), QColor(0x3A, 0x6E, 0x8F), "PNG");
        w.backend.server.on("GET", kCoverPath, cover);
        // Nobody is blocked by default; a test that needs a block scripts this answer again before
        // it opens the page.
        blocked(false);
    }

    void blocked(bool yes) {
        w.site.on(
            "GET", u"/api/blocks"_s,
            ScriptedResponse::json(200, yes ? R"({"blocked":[{"user_id":"u-ann"}]})" : R"({"blocked":[]})"));
    }
    // The RPC answers with an array of rows, so one element means found and "[]" means no such
    // member. The id is spliced into the JSON unescaped and must not contain quotes. Passing the
    // viewer's own id turns the same profile into one's own page.
    void profile(const char* id = "u-ann") {
        w.backend.server.on("POST", kProfileRpc,
                            ScriptedResponse::json(200, QByteArray(R"([{"id":")") + id +
                                                            R"(","handle":"ann","display_name":"Ann Blade",
                                                                "bio":"Slipjoints and old steel."}])"));
    }
    void showcase(const std::string& body) {
        w.site.on("GET", kShowcase, ScriptedResponse::json(200, QByteArray::fromStdString(body)));
    }
    // Built at run time from the server's own address. That puts the cover on the backend's
    // origin, which is what lets it pass the share-safe filter.
    [[nodiscard]] std::string cover() const {
        return w.backend.server.url().toString().toStdString() + kCoverPath.toStdString();
    }

    // Scripted answers for the page's first requests belong before this call. The new widget is
    // given a parent, which owns it, so the returned reference must not be deleted by the test.
    PublicProfileScreen& open() {
        return showFilling(
            [&](QWidget* parent) { return new PublicProfileScreen(*w.container, u"ann"_s, parent); });
    }
    // isVisible() is false when an ancestor is hidden, so a widget on a page of the stack that is
    // not current counts as not shown. A missing widget also gives false, which lets the same
    // helper check for absence.
    [[nodiscard]] bool shown(const QString& key) const {
        auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisible();
    }
    // Reads the actions afresh on each call, so polling it notices when the menu is rebuilt after
    // the block list arrives.
    [[nodiscard]] QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : find<QToolButton>(u"publicProfileMenu"_s).menu()->actions())
            texts << action->text();
        return texts;
    }
    // Unlike shown(), this counts hidden widgets as well, so a count of 0 means that none were
    // built.
    [[nodiscard]] int count(const QString& key) const {
        return int(root().findChildren<QWidget*>(key).size());
    }

    // Must stay declared before w: members are initialised in declaration order, and w's
    // initialiser copies this pointer into the provider override.
    std::shared_ptr<Router> router = profileRouter();
    test::ScriptedWindow w;
};

TEST_F(PublicProfileTest, AnotherMembersPageWithItsShowcaseAndStrip) {
    profile();
    // Each item covers one kind of tile: k1 has an allowed photo, k2 has a foreign one and falls
    // back to the doodle, and k3 is a flashlight without a photo and gets the glyph. k2 alone is
    // what brings up the photo note.
    showcase(R"({"label":"EDC ROTATION","recognition":{"label":"Top carrier"},
        "items":[{"id":"k1","brand":"Acme","model":"Trapper","cover_image_url":")" +
             cover() + R"(","share_token":"t 1"},
                 {"id":"k2","brand":"Acme","model":"Barlow","cover_image_url":"https://shop.example.com/k2.jpg"},
                 {"id":"k3","brand":"Lumen","model":"Torch","category":"flashlight"}],
        "for_sale":[{"id":"s1","brand":"Acme","model":"Stockman","cover_image_url":")" +
             cover() +
             R"(","ask_kind":"both","ask_price":140,"share_token":"s1"},
                    {"id":"s2","brand":"Other","model":"Copy","cover_image_url":"https://shop.example.com/s2.jpg"}]})");
    PublicProfileScreen& screen = open();
    // The note depends on the showcase answer, so once it is visible the labels and tiles below
    // can be checked without more waiting.
    ASSERT_TRUE(waitFor([&] { return shown(u"publicProfilePhotoNote"_s); }));
    EXPECT_EQ(
        find<QLabel>(u"publicProfilePhotoNote"_s).text(),
        u"Why can't I see every photo? Legal requirements \u2014 we can only show photos the owner took "
        u"themselves."_s);
    EXPECT_EQ(find<QLabel>(u"publicProfileName"_s).text(), u"Ann Blade"_s);
    EXPECT_EQ(find<QLabel>(u"publicProfileHandle"_s).text(), u"@ann"_s);
    EXPECT_TRUE(shown(u"publicProfileRecognition"_s));
    EXPECT_TRUE(shown(u"publicProfileMessage"_s) && shown(u"publicProfileAdd"_s) &&
                shown(u"publicProfileCompare"_s));
    EXPECT_EQ(count(u"publicProfileForSaleTile"_s), 1)
        << "a for-sale item without a share-safe photo is left out";
    EXPECT_EQ(find<QLabel>(u"publicProfileAskKind"_s).text(), u"SELL / TRADE"_s);
    EXPECT_EQ(find<QLabel>(u"publicProfileAskPrice"_s).text(), u"$140"_s);
    EXPECT_EQ(count(u"publicProfileShowcaseTile"_s), 3);
    EXPECT_EQ(count(u"publicProfileTileDoodle"_s), 1) << "the unsafe photo shows the knife's doodle";
    EXPECT_EQ(count(u"publicProfileTileGlyph"_s), 1);
    // The block list comes from a request of its own, so the menu may settle later than the page.
    // Comparing the whole list also proves that "Unblock user" is absent.
    ASSERT_TRUE(waitFor([&] { return menuTexts() == QStringList{u"Report user"_s, u"Block user"_s}; }));
    EXPECT_TRUE(test::renderGalleryShot(screen, u"public_profile"_s));

    // This is the first showcase tile, k1. Its token "t 1" contains a space, so the location must
    // show it percent-encoded as "t%201".
    auto* strip = root().findChild<GlassPanel*>(u"publicProfileShowcaseTile"_s);
    ASSERT_NE(strip, nullptr);
    strip->tap();
    EXPECT_EQ(router->location(), u"/k/t%201"_s);
    (void)router->push(u"/u/ann"_s);

    // The push above puts the router back on the profile, so this click is checked from the same
    // starting place as the tap.
    click(u"publicProfileCompare"_s);
    EXPECT_EQ(router->location(), u"/compare/ann"_s);
}

TEST_F(PublicProfileTest, OwnPageHasNoActionsButKeepsTheShowcase) {
    // The temporary byte array lives until the end of this statement, which is long enough because
    // profile() copies the id into its answer.
    profile(kScriptedMember.toUtf8().constData());
    // With no "items" but one allowed for-sale cover, the strip and the empty-showcase note must
    // appear together.
    showcase(R"({"for_sale":[{"id":"s1","cover_image_url":")" + cover() + R"("}]})");
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"publicProfileNothingShowcased"_s); }));
    EXPECT_TRUE(shown(u"publicProfileForSale"_s)) << "the strip, then the note";
    EXPECT_EQ(find<QLabel>(u"publicProfileNothingShowcased"_s).text(),
              u"Nothing showcased yet \u2014 @ann hasn't starred any favorites to share."_s);
    EXPECT_FALSE(shown(u"publicProfileMessage"_s) || shown(u"publicProfileAdd"_s) ||
                 shown(u"publicProfileCompare"_s));
}

TEST_F(PublicProfileTest, AMissingProfileOrShowcaseShowsWhatItShould) {
    // An empty array with status 200 means the member does not exist, which is a different case
    // from a failed request.
    w.backend.server.on("POST", kProfileRpc, ScriptedResponse::json(200, "[]"));
    w.site.on("GET", kShowcase, ScriptedResponse::json(404, R"({"error":"not_found"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"publicProfileNotFound"_s); }));
    EXPECT_EQ(find<QLabel>(u"publicProfileNotFound"_s).text(), kProfileNotFound);
    EXPECT_FALSE(find<QToolButton>(u"publicProfileMenu"_s).isVisible()) << "no menu without a profile";

    profile();
    // Scripting a new answer does not reach a result that is already held; invalidating the
    // provider makes the page ask again. The showcase still answers 404, and that must leave the
    // sections out, unlike an existing showcase with no items, which shows the note.
    w.container->invalidate(profileProvider(u"ann"_s));
    ASSERT_TRUE(waitFor([&] { return shown(u"publicProfileName"_s); }));
    EXPECT_FALSE(shown(u"publicProfileNothingShowcased"_s)) << "no showcase at all: no sections, no note";
    EXPECT_EQ(count(u"publicProfileShowcaseTile"_s), 0);
    EXPECT_FALSE(shown(u"publicProfileRecognition"_s));
}

TEST_F(PublicProfileTest, ABlockedMemberIsOfferedUnblockAndARequestIsSent) {
    blocked(true);
    profile();
    showcase(R"({"items":[]})");
    PublicProfileScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return shown(u"publicProfileAdd"_s); }));
    // "Publicly visible" and "blocked" are loaded apart, so the Add button can appear before the
    // menu offers Unblock; each gets its own wait.
    ASSERT_TRUE(waitFor([&] { return menuTexts().contains(u"Unblock user"_s); }));

    w.site.on("POST", u"/api/friends/request"_s, ScriptedResponse::json(200, R"({"id":"f1"})"));
    click(u"publicProfileAdd"_s);
    ASSERT_TRUE(waitFor([&] {
        const SnackBarHost* host = SnackBarHost::find(&screen);
        return host && host->currentText() == kFriendRequestSent;
    }));
    // The request must carry the profile's id, "u-ann", and not the handle "ann" that the page was
    // opened with. Comparing the whole body also rules out extra fields.
    EXPECT_EQ(w.site.requestsTo(u"/api/friends/request"_s).front().jsonBody(),
              Json::parse(R"({"addressee_id":"u-ann"})"));
}

} // namespace
} // namespace dadav
