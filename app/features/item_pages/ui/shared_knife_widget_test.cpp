// SPDX-License-Identifier: GPL-3.0-or-later
// The shared item page: the content rules of a shared row (owner label, share-safe photo and its
// note, specification rows, ratings only when public, journal dates), the page's states, and the add
// bar over a scripted backend (signed out goes to "/login" without a call, one add to the vault, no
// wishlists gives the lasting snack bar with its action).
#include "features/item_pages/ui/shared_knife_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/item_pages/shared_knife.h"
#include "features/item_pages/ui/item_ratings_card.h"
#include "features/moderation/moderation_repository.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_repository.h"
#include "shared/error_state.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Checks the shared item page at two levels: sharedKnifeContent is called directly with
// hand-written rows, then the widget runs over a container whose providers are overridden. The
// overridden lookups watch skMode and skSignedIn, so a test changes the row or the session with
// setState, before or after the page is shown. Taps are judged by their traces: the locations
// collected in `went`, the requests the scripted server received, and the widgets that appear.
// Loads and adds are coroutines, so the tests poll with waitFor before they look at a result.
const QUrl kOrigin(u"https://proj.example.co"_s);
// This address and the next share the origin and the bucket and differ only in the folder after
// it: "u1" may be shown, "mirrored" is withheld.
const QString kSafe = u"https://proj.example.co/storage/v1/object/public/knife-covers/u1/a.jpg"_s;
const QString kMirrored = u"https://proj.example.co/storage/v1/object/public/knife-covers/mirrored/a.jpg"_s;

TEST(SharedKnifeContent, OwnerLabelPhotoChoiceAndRows) {
    struct OwnerCase {
        Json row;
        QString label;
    };
    // Names and handles are trimmed, and a name of blanks alone counts as missing: "   " with the
    // handle " sam " gives "@sam". A row with neither gets the neutral label.
    const OwnerCase owners[] = {
        {Json{{"owner_name", "  Ana  "}, {"owner_handle", "ana"}}, u"Ana"_s},
        {Json{{"owner_name", "   "}, {"owner_handle", " sam "}}, u"@sam"_s},
        {Json::object(), u"A collector"_s},
    };
    for (const OwnerCase& c : owners)
        EXPECT_EQ(sharedKnifeContent(c.row, kOrigin).ownerLabel, c.label);

    struct PhotoCase {
        Json row;
        std::optional<QString> photo;
        bool note;
    };
    // A cover on another host is passed over for a usable entry in "photos", without a note. When
    // the row has photos but none may be shown, the photo is empty and the note is set; a row with
    // no photos at all gets no note, since nothing was held back.
    const PhotoCase photos[] = {
        {Json{{"cover_image_url", "https://elsewhere.example.com/a.jpg"},
              {"photos", Json::array({Json{{"url", kSafe.toStdString()}}})}},
         kSafe, false},
        {Json{{"cover_image_url", kMirrored.toStdString()},
              {"photos", Json::array({Json{{"url", "https://elsewhere.example.com/b.jpg"}}})}},
         std::nullopt, true},
        {Json{{"photos", Json::array()}}, std::nullopt, false},
    };
    for (const PhotoCase& c : photos) {
        const SharedKnifeContent content = sharedKnifeContent(c.row, kOrigin);
        EXPECT_EQ(content.photo, c.photo);
        EXPECT_EQ(content.photoWithheld, c.note);
    }

    // Odd values are mixed in on purpose: 88.9 mm is 88.9 / 25.4 = 3.5 inches, the empty opener
    // list must give no row, and the bare 7 among the journal entries must be skipped without
    // losing its neighbours.
    const SharedKnifeContent rows = sharedKnifeContent(
        Json{{"blade_steel", "M390"},
             {"blade_length_mm", 88.9},
             {"opener", Json::array()},
             {"lock_type", "liner_lock"},
             {"rating_price", 4},
             {"journal_entries", Json::array({Json{{"entry_date", "2024-03-07"}, {"body", "Nice"}}, 7,
                                              Json{{"entry_date", "spring"}}})}},
        kOrigin);
    // The whole list is compared, so the order of the rows counts too, and an extra row for the
    // empty opener would fail here.
    const std::vector<SpecRow> expected{
        {u"Steel"_s, u"Bohler M390"_s}, {u"Blade length"_s, u"3.5\""_s}, {u"Lock"_s, u"Liner Lock"_s}};
    EXPECT_EQ(rows.specs, expected);
    EXPECT_FALSE(rows.ratingsShown); // ratings_public absent
    // A date that can't be parsed is shown as it was written, and an entry without a body keeps
    // its line with an empty text.
    const std::vector<SharedJournalLine> journal{{u"Mar 7, 2024"_s, u"Nice"_s}, {u"spring"_s, QString()}};
    EXPECT_EQ(rows.journal, journal);
    const SharedKnifeContent rated = sharedKnifeContent(
        Json{{"ratings_public", true}, {"rating_price", 4}, {"rating_quality", 2}}, kOrigin);
    EXPECT_TRUE(rated.ratingsShown);
    EXPECT_EQ(rated.ratingPrice, 4);
    // A rating missing from the row stays unset instead of turning into 0, even when the ratings
    // are public.
    EXPECT_EQ(rated.ratingValue, std::nullopt);
}

// None is a load that succeeds without a row and leads to the "gone" text; Fails throws and leads
// to the error state with its retry.
enum class RowMode { Row, None, Fails };
const StateProvider<RowMode> skMode([](Ref&) { return RowMode::Row; }, {.name = "skMode"});
const StateProvider<bool> skSignedIn([](Ref&) { return true; }, {.name = "skSignedIn"});

// The empty owner name makes the page fall back to the handle, and the only picture is on another
// host, so the page must show its glyph and the withheld note.
Json skRow() {
    return Json{{"owner_name", ""},
                {"owner_handle", "sam"},
                {"brand", "Spyderco"},
                {"model", "Para 3"},
                {"variant", "Lightweight"},
                {"category", "knife"},
                {"cover_image_url", "https://elsewhere.example.com/a.jpg"},
                {"current_value", 154.5},
                {"blade_steel", "S45VN"},
                {"blade_length_mm", 74.9},
                {"weight_g", 74.0},
                {"opener", Json::array({"thumb_hole"})},
                {"ratings_public", true},
                {"rating_price", 4},
                {"rating_value", 5},
                {"rating_quality", 5},
                {"journal_entries",
                 Json::array({Json{{"entry_date", "2024-03-07"}, {"body", "Carried all week."}}})}};
}

class SharedKnifeScreenTest : public test::WidgetTest {
protected:
    // The empty wishlist reply is what the snack bar test rests on; a test that needs other
    // answers has to script them before it taps.
    SharedKnifeScreenTest() {
        backend.server.on("POST", u"/api/knives/add-shared"_s,
                          ScriptedResponse::json(200, R"({"id":"new-1"})"));
        backend.server.on("GET", u"/rest/v1/wishlists"_s, ScriptedResponse::json(200, "[]"));
    }
    // The body of a destructor runs before the members are destroyed, so work still queued here
    // finds the container, the harness and the backend alive.
    ~SharedKnifeScreenTest() override { test::drainEvents(); }

    // Only `go` is replaced, so navigation is recorded in `went` instead of reaching a router. The
    // page is sized before it is shown, and the returned reference stays usable after the
    // unique_ptr has been handed to show().
    SharedKnifeScreen& showScreen() {
        auto screen = std::make_unique<SharedKnifeScreen>(
            container, u"tok1"_s, SharedKnifeOptions{.go = [this](const QString& l) { went << l; }});
        screen->resize(1280, 800);
        SharedKnifeScreen& shown = show(std::move(screen));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // A missing host reads as empty text, so this can be polled before the first snack bar exists.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    [[nodiscard]] int sent(const QString& path) const { return int(backend.server.requestsTo(path).size()); }

    // The order of these members matters. The harness is built from the backend's client and
    // server, the haptics from its clock, and the container's overrides from all of them; being
    // declared last, the container is also destroyed first.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client, test::apiClientOver(backend.client, backend.server.url())};
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    QStringList went;
    // The vault repository is passed as a shared_ptr that aliases an empty one: it points at the
    // harness's object but owns nothing, so releasing it never deletes the repository.
    ProviderContainer container{{
        overrideWithValue(vaultRepositoryProvider,
                          std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
        overrideWithValue(wishlistRepositoryProvider,
                          std::make_shared<WishlistRepository>(backend.client, harness.sharedCache())),
        overrideWithValue(hapticsProvider, haptics),
        test::overrideSignedInMember([](Ref& ref) {
            // Watched, not read once, so setting skSignedIn to false signs the member out for
            // whatever depends on this provider.
            return ref.watch(skSignedIn) ? std::optional<QString>(test::kScriptedMember) : std::nullopt;
        }),
        overrideWith(sharedKnifeProvider,
                     [](Ref& ref, const QString&) -> QCoro::Task<std::optional<Json>> {
                         // The mode is watched before the throw, so a failed lookup still depends
                         // on it and runs again when the mode changes. As this is a coroutine, the
                         // exception travels in the task and surfaces where it is awaited.
                         const RowMode mode = ref.watch(skMode);
                         if (mode == RowMode::Fails)
                             throw std::runtime_error("share lookup failed");
                         co_return mode == RowMode::Row ? std::optional<Json>(skRow()) : std::nullopt;
                     }),
        overrideWith(
            reportablePooledImageProvider,
            [](Ref&, const QString&) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }),
        overrideWith(vaultListProvider,
                     [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return std::vector<Knife>{}; }),
    }};
};

// Walks one open page from a shown row to a vanished one.
TEST_F(SharedKnifeScreenTest, ShowsTheRowAndTheStatesAroundIt) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedOwner"_s).isEmpty(); }));
    // The heading is the owner label in capitals with a typographic apostrophe, so "@sam" becomes
    // "@SAM’S COLLECTION".
    EXPECT_EQ(find<QLabel>(u"sharedOwner"_s).text(), u"@SAM\u2019S COLLECTION"_s);
    EXPECT_EQ(find<QLabel>(u"sharedModel"_s).text(), u"Para 3"_s);
    EXPECT_FALSE(root().findChildren<QWidget*>(u"sharedGlyph"_s).isEmpty());
    EXPECT_FALSE(root().findChildren<QWidget*>(u"sharedPhotoNote"_s).isEmpty());
    EXPECT_EQ(find<QLabel>(u"sharedValueAmount"_s).text(), u"$154.50"_s);
    EXPECT_EQ(root().findChildren<ItemRatingsCard*>().size(), 1);
    EXPECT_TRUE(root().findChildren<QWidget*>(u"ratingsPublic"_s).isEmpty());
    EXPECT_EQ(find<QLabel>(u"sharedJournalDate-0"_s).text(), u"Mar 7, 2024"_s);
    // The picture is taken while the row is still on screen, so it has to come before the mode
    // changes below.
    EXPECT_TRUE(test::renderGalleryShot(root(), u"shared_knife_screen"_s));

    // The page is already open here: it must drop the shown item when the lookup starts to answer
    // without a row.
    container.notifier(skMode).setState(RowMode::None);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedGone"_s).isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"sharedGone"_s).text(), kSharedGone);
}

// The mode is set before the page is built, so its very first load fails and no earlier content
// can hide the error state.
TEST_F(SharedKnifeScreenTest, AFailedLoadOffersARetry) {
    container.notifier(skMode).setState(RowMode::Fails);
    showScreen();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<ErrorState*>().isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), kSharedLoadFailure);
    container.notifier(skMode).setState(RowMode::Row);
    click(u"errorStateRetry"_s);
    EXPECT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedOwner"_s).isEmpty(); }));
}

TEST_F(SharedKnifeScreenTest, SignedOutAddsGoToLoginWithoutACall) {
    container.notifier(skSignedIn).setState(false);
    showScreen();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedAddVault"_s).isEmpty(); }));
    click(u"sharedAddVault"_s);
    click(u"sharedAddWishlist"_s);
    // Gives a request sent by mistake the chance to reach the server before the check that none
    // did. That check covers every path, which works because the page's own row comes from an
    // override and not from the backend.
    test::drainEvents();
    EXPECT_EQ(went, (QStringList{u"/login"_s, u"/login"_s}));
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

// A finished add swaps the add button for the "added" text, and the request must carry the token
// the page was built with.
TEST_F(SharedKnifeScreenTest, AddsToTheVaultOnceAndOffersToOpenIt) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedAddVault"_s).isEmpty(); }));
    click(u"sharedAddVault"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"sharedAddedText"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"sharedAddedText"_s).text(), u"Added to your vault."_s);
    EXPECT_FALSE(find(u"sharedAddVault"_s).isVisible());
    EXPECT_EQ(sent(u"/api/knives/add-shared"_s), 1);
    EXPECT_EQ(backend.server.requestsTo(u"/api/knives/add-shared"_s).front().jsonBody().at("token"), "tok1");
    click(u"sharedAddedOpen"_s);
    EXPECT_EQ(went, QStringList{u"/vault"_s});
}

TEST_F(SharedKnifeScreenTest, NoWishlistsGivesTheLastingSnackBarAndNoSheet) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"sharedAddWishlist"_s).isEmpty(); }));
    click(u"sharedAddWishlist"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == kSharedNoWishlists; }));
    // The search starts at the window, because a sheet need not be a child of the page under test.
    EXPECT_TRUE(root().window()->findChildren<QWidget*>(u"sharedWishlistSheet"_s).isEmpty());
    // The button has to be usable again after this early end, so that the member can retry once a
    // wishlist exists.
    EXPECT_TRUE(find<QPushButton>(u"sharedAddWishlist"_s).isEnabled());
}

} // namespace
} // namespace dadav
