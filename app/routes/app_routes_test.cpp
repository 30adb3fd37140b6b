// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/app_routes.h"

#include "core/backend/session_providers.h"
#include "features/import/import_providers.h"
#include "features/loans/loans_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "routes/entry_gates.h"
#include "routes/route_extras.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dadav {

using namespace Qt::StringLiterals;
namespace {

// Goes in through the services and is expected back unchanged as `projectAddress` in the item
// editor's cases.
const QString kBackend = QStringLiteral("http://127.0.0.1:54321");

// The completer is taken by value, so the suspended coroutine keeps its own reference. A test can
// then replace `lookup` for the next link without destroying the one a pending lookup still waits
// on.
QCoro::Task<std::optional<QString>> answer(std::shared_ptr<Completer<std::optional<QString>>> completer) {
    co_return co_await completer->future();
}

// Stands in for the start-up lookup with an answer that is ready at once. The path is a by-value
// parameter, so it lives in the coroutine's frame.
QCoro::Task<QString> homeOf(QString path) {
    co_return path;
}

// A signed-in member in good standing, unless the test says otherwise; every service scripted.
struct AppRoutes : ::testing::Test {
    // Read through a provider, so changing it after `start()` has no effect until that provider is
    // invalidated, as `signOut()` does.
    bool signedIn = true;
    // Read afresh by the gates' closure on each call, so a test can change it between navigations
    // without invalidating anything. `nullopt` stands for a member row that has not loaded yet.
    std::optional<MemberStanding> standing = MemberStanding{.acceptedCurrentTerms = true};
    QStringList reported;
    // The label lookup's answer, given by the test when it chooses. It can be settled once, so
    // each further label link needs a new completer, put here before the link is opened.
    std::shared_ptr<Completer<std::optional<QString>>> lookup =
        std::make_shared<Completer<std::optional<QString>>>();
    // Time moves only when a test advances it. The services keep a pointer to this clock and the
    // container's closures read the members above, so all of these are declared before `container`
    // and `router` and are destroyed after them.
    test::ManualClock clock;
    ValueStreamSource<AuthStateEvent> authEvents;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<Router> router;

    // Builds the container and its router from the members as they stand. A test that needs
    // another member sets `signedIn` or `standing` first; a later change reaches the page in view
    // only through `router->refresh()`, an auth event or the next navigation.
    void start() {
        AppRouteServices services;
        services.idForLabelCode = [this](QString) { return answer(lookup); };
        services.reportMessage = [this](const QString& message) { reported << message; };
        services.backendProjectAddress = kBackend;
        services.clock = &clock;
        // Scripted answers for the gates: a standing taken from the member above, a destination
        // that is `next` or else "/vault", and a start-up home that differs from "/vault", so a
        // test can tell which of the two was used.
        EntryGates gates{
            .standing = [this] { return standing; },
            .entryDestination =
                [](const std::optional<QString>& next) { return next.value_or(QStringLiteral("/vault")); },
            .startupHomePath = [] { return homeOf(QStringLiteral("/community/friends")); },
        };
        // Only `appRouterOverride()` is the real thing under test; the rest replace what it reads.
        // The sign-in state uses a function and not a value, so that invalidating the provider
        // reads the flag again.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(isSignedInProvider, [this](Ref&) { return signedIn; }),
            overrideWithValue(currentUserIdProvider, std::optional<QString>(u"member-1"_s)),
            overrideWithValue(meProvider, std::optional<Me>()),
            overrideWith(authStateProvider, [this](Ref&) { return authEvents.stream(); }),
            overrideWithValue(appRouteServicesProvider, services),
            overrideWithValue(entryGatesProvider, gates),
            appRouterOverride(),
        });
        // The first read makes the router. The fixture shares ownership, so tests can use it
        // directly.
        router = container->read(routerProvider);
    }

    // The order matters: the flag changes first, the cached provider value is dropped next, and
    // only then does the refresh run the gates, which would otherwise still see a signed-in
    // member. No auth event is sent.
    void signOut() {
        signedIn = false;
        container->invalidate(isSignedInProvider);
        router->refresh();
    }

    // Navigates, then runs the event loop until the router settles, since a redirect may wait on a
    // task. It returns whatever page is on top afterwards, which is the old page if a guard
    // refused the move, or an empty description if there is none.
    PageDescription open(const QString& location, QVariant extra = {}) {
        router->go(location, std::move(extra));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The two seconds are real time, apart from the manual clock.
        EXPECT_TRUE(
            test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
        const Page* top = router->state().top();
        return top ? top->description : PageDescription{};
    }
};

TEST_F(AppRoutes, EveryRouteBuildsItsScreenWithTheArgumentsItReads) {
    start();
    // An invalid variant. A key mapped to it differs from a key that is missing: "/vault" must
    // pass `select` with no value, while "/vault/5/edit" must not pass `prefill` at all.
    const QVariant none;
    const QVariantMap prefill{{QStringLiteral("brand"), QStringLiteral("Benchmade")}};
    // The content is irrelevant; the type decides. As an extra on "/vault/identify" these bytes
    // become the image, whereas a string there is dropped and the image stays empty.
    const QByteArray bytes("jpeg");
    // `extra` is the object handed over with the navigation. Where a route takes the same value
    // from both, a well-typed extra wins over the location: "/market/brands/foo" with the extra
    // "Foo & Co" must show "Foo & Co", and a `VazezIntake` replaces the hint given by `q`.
    struct Case {
        QString location;
        QVariant extra;
        QString screen;
        QVariantMap arguments;
    };
    // Short form for the many screens whose only argument is `id`.
    const auto id = [](const QString& v) { return QVariantMap{{QStringLiteral("id"), v}}; };
    // Some rows pin down how values are cleaned. For "/vault/compare?ids=%203,4,,3,5,6,7,8,9" the
    // space before the first 3 is trimmed, the blank entry and the second 3 are dropped, and the
    // list stops at six, giving 3, 4, 5, 6, 7, 8. For labels, the number 3 in the extra is skipped
    // and "a" and "b" stay. In "/vault/a%2Fb" the escaped slash does not split the segment, so the
    // id is "a/b".
    const std::vector<Case> cases{
        {u"/r/ABC"_s, {}, u"ReferralEntryScreen"_s, {{u"code"_s, u"ABC"_s}}},
        {u"/u/blade%20fan"_s, {}, u"PublicProfileScreen"_s, {{u"handle"_s, u"blade fan"_s}}},
        {u"/w/tok"_s, {}, u"SharedWishlistScreen"_s, {{u"token"_s, u"tok"_s}}},
        {u"/compare/sam"_s, {}, u"CompareScreen"_s, {{u"handle"_s, u"sam"_s}}},
        {u"/invite/t1"_s, {}, u"AcceptInviteScreen"_s, {{u"token"_s, u"t1"_s}}},
        {u"/k/t2"_s, {}, u"SharedKnifeScreen"_s, {{u"token"_s, u"t2"_s}}},
        {u"/p/t3"_s, {}, u"ProvenanceClaimScreen"_s, {{u"token"_s, u"t3"_s}}},
        // Branch 0.
        {u"/vault?select=9"_s, {}, u"VaultScreen"_s, {{u"select"_s, u"9"_s}}},
        {u"/vault"_s, {}, u"VaultScreen"_s, {{u"select"_s, none}}},
        {u"/vault/new?import=url&catalog=1"_s,
         prefill,
         u"KnifeEditorScreen"_s,
         {{u"prefill"_s, prefill},
          {u"import"_s, true},
          {u"catalog"_s, true},
          {u"availability"_s, false},
          {u"projectAddress"_s, kBackend}}},
        {u"/vault/new?import=URL&catalog=true"_s,
         QStringLiteral("not a map"),
         u"KnifeEditorScreen"_s,
         {{u"prefill"_s, none},
          {u"import"_s, false},
          {u"catalog"_s, false},
          {u"availability"_s, false},
          {u"projectAddress"_s, kBackend}}},
        {u"/vault/identify"_s,
         bytes,
         u"IdentifyScreen"_s,
         {{u"forWishlist"_s, false}, {u"image"_s, bytes}, {u"pickMode"_s, false}}},
        {u"/vault/identify"_s,
         QStringLiteral("text"),
         u"IdentifyScreen"_s,
         {{u"forWishlist"_s, false}, {u"image"_s, none}, {u"pickMode"_s, false}}},
        {u"/vault/describe"_s, {}, u"DescribeItemScreen"_s, {}},
        {u"/vault/barcode"_s, {}, u"BarcodeScreen"_s, {{u"forWishlist"_s, false}}},
        {u"/vault/intake"_s, {}, u"IntakeScreen"_s, {}},
        {u"/vault/intake/review"_s, {}, u"IntakeReviewScreen"_s, {}},
        {u"/vault/catalog"_s, {}, u"ReferenceCatalogScreen"_s, {{u"admin"_s, false}}},
        {u"/vault/matrix"_s, {}, u"MatrixScreen"_s, {}},
        {u"/vault/import"_s, bytes, u"ImportScreen"_s, {{u"file"_s, bytes}}},
        {u"/vault/trash"_s, {}, u"TrashScreen"_s, {}},
        {u"/vault/sold"_s, {}, u"SoldScreen"_s, {}},
        {u"/vault/insurance-schedule"_s, {}, u"InsuranceScheduleScreen"_s, {}},
        {u"/vault/labels?item=4"_s,
         QVariantList{u"a"_s, 3, u"b"_s},
         u"InventoryLabelsScreen"_s,
         {{u"item"_s, u"4"_s}, {u"ids"_s, QStringList{u"a"_s, u"b"_s}}}},
        {u"/vault/compare?ids=%203,4,,3,5,6,7,8,9"_s,
         {},
         u"CompareItemsScreen"_s,
         {{u"ids"_s, QStringList{u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s}}}},
        {u"/vault/compare"_s, {}, u"CompareItemsScreen"_s, {{u"ids"_s, QStringList{}}}},
        {u"/vault/maintenance"_s, {}, u"MaintenanceActivityScreen"_s, {}},
        {u"/vault/snipes"_s, {}, u"VazezHistoryScreen"_s, {}},
        {u"/vault/7"_s,
         QStringList{u"7"_s, u"8"_s},
         u"KnifeDetailScreen"_s,
         {{u"id"_s, u"7"_s}, {u"ids"_s, QStringList{u"7"_s, u"8"_s}}}},
        {u"/vault/a%2Fb"_s, {}, u"KnifeDetailScreen"_s, {{u"id"_s, u"a/b"_s}, {u"ids"_s, none}}},
        {u"/vault/5/edit?section=availability"_s,
         {},
         u"KnifeEditorScreen"_s,
         {{u"id"_s, u"5"_s},
          {u"availability"_s, true},
          {u"import"_s, false},
          {u"catalog"_s, false},
          {u"projectAddress"_s, kBackend}}},
        {u"/vault/5/edit?section=photos"_s,
         {},
         u"KnifeEditorScreen"_s,
         {{u"id"_s, u"5"_s},
          {u"availability"_s, false},
          {u"import"_s, false},
          {u"catalog"_s, false},
          {u"projectAddress"_s, kBackend}}},
        {u"/vault/5/photos"_s, {}, u"KnifePhotosScreen"_s, id(u"5"_s)},
        {u"/vault/5/maintenance"_s, {}, u"MaintenanceScreen"_s, id(u"5"_s)},
        {u"/vault/5/bill-of-sale"_s, {}, u"BillOfSaleScreen"_s, id(u"5"_s)},
        {u"/loans"_s, {}, u"LoansScreen"_s, {}},
        {u"/loans/new?knife=5"_s, {}, u"NewLoanScreen"_s, {{u"knife"_s, u"5"_s}}},
        {u"/loans/new"_s, {}, u"NewLoanScreen"_s, {{u"knife"_s, none}}},
        {u"/loans/2"_s, {}, u"LoanDetailScreen"_s, id(u"2"_s)},
        {u"/wishlist"_s, {}, u"WishlistScreen"_s, {}},
        {u"/wishlist/new"_s,
         {},
         u"WishlistItemEditorScreen"_s,
         {{u"list"_s, u""_s}, {u"prefill"_s, none}, {u"import"_s, false}, {u"catalog"_s, false}}},
        {u"/wishlist/new?list=L&import=url&catalog=1"_s,
         prefill,
         u"WishlistItemEditorScreen"_s,
         {{u"list"_s, u"L"_s}, {u"prefill"_s, prefill}, {u"import"_s, true}, {u"catalog"_s, true}}},
        {u"/wishlist/identify?list=L"_s,
         {},
         u"IdentifyScreen"_s,
         {{u"forWishlist"_s, true}, {u"list"_s, u"L"_s}, {u"pickMode"_s, false}}},
        {u"/wishlist/barcode"_s, {}, u"BarcodeScreen"_s, {{u"forWishlist"_s, true}, {u"list"_s, none}}},
        {u"/wishlist/item/3"_s,
         {},
         u"WishlistItemDetailScreen"_s,
         {{u"id"_s, u"3"_s}, {u"list"_s, u""_s}, {u"ids"_s, none}}},
        {u"/wishlist/item/3/edit?list=L"_s,
         {},
         u"WishlistItemEditorScreen"_s,
         {{u"id"_s, u"3"_s}, {u"list"_s, u"L"_s}, {u"import"_s, false}, {u"catalog"_s, false}}},
        {u"/wishlist/shared"_s, {}, u"SharedWishlistsScreen"_s, {}},
        {u"/wishlist/shared/9"_s, {}, u"SharedWishlistScreen"_s, {{u"listId"_s, u"9"_s}}},
        // Branch 1.
        {u"/community"_s, {}, u"CommunityScreen"_s, {}},
        {u"/community/people"_s, {}, u"PeopleScreen"_s, {}},
        {u"/community/friends"_s, {}, u"FriendsScreen"_s, {}},
        {u"/community/carry-feed"_s, {}, u"CarryFeedScreen"_s, {}},
        {u"/leaderboard"_s, {}, u"LeaderboardScreen"_s, {}},
        {u"/best-in-show"_s, {}, u"BestInShowScreen"_s, {}},
        {u"/on-air/wheel"_s, {}, u"DesktopOnAirScreen"_s, {}},
        {u"/on-air/tiers"_s, {}, u"TierStudioScreen"_s, {}},
        {u"/on-air/carry"_s, {}, u"CarryStudioScreen"_s, {}},
        {u"/on-air/versus"_s, {}, u"VersusStudioScreen"_s, {}},
        {u"/creators?v=abc"_s, {}, u"CreatorsScreen"_s, {{u"v"_s, u"abc"_s}}},
        {u"/creators/watch/abcdefghijk"_s,
         {},
         u"CreatorPlayerScreen"_s,
         {{u"videoId"_s, u"abcdefghijk"_s}, {u"extra"_s, QVariant()}}},
        {u"/giveaways"_s, {}, u"GiveawaysScreen"_s, {}},
        {u"/giveaways/claim/7"_s, {}, u"GiveawayClaimScreen"_s, id(u"7"_s)},
        {u"/giveaways/creators"_s, {}, u"CreatorGiveawaysScreen"_s, {}},
        {u"/giveaways/creators/new"_s, {}, u"HostGiveawayScreen"_s, {}},
        {u"/giveaways/creators/4"_s, {}, u"CreatorGiveawayDetailScreen"_s, id(u"4"_s)},
        {u"/shows"_s, {}, u"ShowsScreen"_s, {}},
        {u"/shows/new?show=2"_s, {}, u"ShowListingEditorScreen"_s, {{u"show"_s, u"2"_s}}},
        {u"/shows/add"_s, {}, u"AddShowScreen"_s, {}},
        {u"/shows/listings/8/edit"_s, {}, u"ShowListingEditorScreen"_s, {{u"listingId"_s, u"8"_s}}},
        {u"/shows/3/edit"_s, {}, u"AddShowScreen"_s, {{u"showId"_s, u"3"_s}}},
        {u"/shows/3"_s, {}, u"ShowDetailScreen"_s, {{u"showId"_s, u"3"_s}}},
        {u"/fights"_s, {}, u"FightsScreen"_s, {}},
        {u"/fights/new"_s, {}, u"NewFightScreen"_s, {}},
        {u"/fights/archive"_s, {}, u"FightsArchiveScreen"_s, {}},
        {u"/fights/6"_s, {}, u"FightDetailScreen"_s, id(u"6"_s)},
        {u"/case"_s, {}, u"CaseScreen"_s, {{u"termsGate"_s, true}}},
        {u"/case/appeal"_s, {}, u"AppealScreen"_s, {}},
        {u"/case/new"_s, {}, u"CaseWantEditorScreen"_s, {{u"termsGate"_s, true}}},
        {u"/case/12"_s, {}, u"CaseDetailScreen"_s, {{u"termsGate"_s, true}, {u"id"_s, u"12"_s}}},
        {u"/market"_s, {}, u"MarketHubScreen"_s, {}},
        {u"/market/brands"_s, {}, u"BrandsScreen"_s, {}},
        {u"/market/brands/Foo%20Bar"_s, {}, u"BrandDetailScreen"_s, {{u"brand"_s, u"Foo Bar"_s}}},
        {u"/market/brands/foo"_s,
         QStringLiteral("Foo & Co"),
         u"BrandDetailScreen"_s,
         {{u"brand"_s, u"Foo & Co"_s}}},
        {u"/market/brands/b/m%201"_s,
         {},
         u"ModelValueScreen"_s,
         {{u"brand"_s, u"b"_s}, {u"model"_s, u"m 1"_s}}},
        {u"/market/brands/b/m"_s,
         QVariant::fromValue(MarketPair{u"Spyderco"_s, u"Para 3"_s}),
         u"ModelValueScreen"_s,
         {{u"brand"_s, u"Spyderco"_s}, {u"model"_s, u"Para 3"_s}}},
        {u"/market/vazez?q=para&pick=1&capture=cam"_s,
         {},
         u"VazezScreen"_s,
         {{u"hint"_s, u"para"_s}, {u"image"_s, none}, {u"picker"_s, true}, {u"capture"_s, u"cam"_s}}},
        {u"/market/vazez?q=para"_s,
         QVariant::fromValue(VazezIntake{QStringLiteral("bugout"), bytes}),
         u"VazezScreen"_s,
         {{u"hint"_s, u"bugout"_s}, {u"image"_s, bytes}, {u"picker"_s, false}, {u"capture"_s, none}}},
        {u"/market/vazez-live?url=x"_s, {}, u"VazezLiveWatchScreen"_s, {{u"url"_s, u"x"_s}}},
        {u"/market/finder"_s, {}, u"FinderScreen"_s, {}},
        {u"/market/drops"_s, {}, u"DropsScreen"_s, {}},
        {u"/market/watch"_s, {}, u"WatchScreen"_s, {}},
        {u"/market/compare"_s,
         QVariant::fromValue(MarketPair{u"A"_s, u"B"_s}),
         u"MarketCompareScreen"_s,
         {{u"pair"_s, QVariant::fromValue(MarketPair{u"A"_s, u"B"_s})}}},
        // Branches 2 to 5.
        {u"/curator"_s, {}, u"CuratorScreen"_s, {}},
        {u"/curator/assess"_s, {}, u"AssessScreen"_s, {}},
        {u"/messages"_s, {}, u"MessagesScreen"_s, {}},
        {u"/messages/friends"_s, {}, u"FriendsScreen"_s, {}},
        {u"/messages/c1"_s, {}, u"ConversationScreen"_s, {{u"conversationId"_s, u"c1"_s}}},
        {u"/profile/tutorials"_s, {}, u"TutorialsScreen"_s, {}},
        {u"/profile/notifications"_s, {}, u"NotificationsScreen"_s, {}},
        {u"/profile/gifts"_s, {}, u"InvitesScreen"_s, {}},
        {u"/profile/settings"_s, {}, u"SettingsScreen"_s, {}},
        {u"/profile/settings/account"_s, {}, u"AccountSettingsScreen"_s, {}},
        {u"/profile/settings/comparison"_s, {}, u"ComparisonPreferencesScreen"_s, {}},
        {u"/profile/settings/labels"_s, {}, u"LabelSettingsScreen"_s, {}},
        {u"/profile/settings/support"_s,
         QVariant::fromValue(DesktopSupportContext{u"sync"_s, u"x"_s}),
         u"SupportScreen"_s,
         {{u"context"_s, QVariant::fromValue(DesktopSupportContext{u"sync"_s, u"x"_s})},
          {u"tool"_s, u"sync"_s}}},
        {u"/referrals"_s, {}, u"ReferralsScreen"_s, {}},
        {u"/inbox"_s, {}, u"InboxScreen"_s, {}},
        {u"/news"_s,
         {},
         u"WebHandoffScreen"_s,
         {{u"path"_s, u"/news"_s},
          {u"title"_s, u"Member News"_s},
          {u"description"_s, u"Read the latest DADAV member dispatches in your browser."_s},
          {u"account"_s, true}}},
        {u"/extension/install"_s,
         {},
         u"WebHandoffScreen"_s,
         {{u"path"_s, u"/extension/install"_s},
          {u"title"_s, u"Vazez Extension"_s},
          {u"description"_s,
           u"Install Vazez in Chrome, Edge or Safari, then connect it to your DADAV account."_s},
          {u"account"_s, false}}},
        {u"/sketch-to-cad"_s, {}, u"DesktopCadScreen"_s, {}},
    };
    // All rows run through one router, each starting from the page the row before it left, so an
    // argument or extra that lingered from an earlier page would show up here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto shown = open(c.location, c.extra);
        EXPECT_EQ(shown.screen, c.screen);
        // Compares the whole map, so an unexpected extra argument fails just as a missing or wrong
        // one does.
        EXPECT_EQ(shown.arguments, c.arguments);
    }
}

// The gates' own pages: the welcome page carries on only a `next` the table accepts.
TEST_F(AppRoutes, GatePagesGetTheirArguments) {
    // Unaccepted terms are the standing under which the gates themselves send a member to the
    // welcome page, so it stays in view for each row.
    standing = MemberStanding{.acceptedCurrentTerms = false};
    start();
    const QVariant none;
    // `next` is decoded once and kept with its query: "%2Fvault%2F7%3Ftab%3Dphotos" becomes
    // "/vault/7?tab=photos". A value that starts with two slashes, names the login page or lacks
    // the leading slash is dropped, and the key then carries an invalid variant, the same as with
    // no `next`.
    const struct {
        QString location;
        QVariant next;
    } cases[] = {
        {u"/welcome?next=%2Fvault%2F7%3Ftab%3Dphotos"_s, u"/vault/7?tab=photos"_s},
        {u"/welcome"_s, none},
        {u"/welcome?next=%2F%2Fevil.example%2Fx"_s, none},
        {u"/welcome?next=%2Flogin"_s, none},
        {u"/welcome?next=vault"_s, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto shown = open(c.location);
        EXPECT_EQ(shown.screen, u"WelcomeScreen"_s);
        EXPECT_EQ(shown.arguments, (QVariantMap{{u"next"_s, c.next}}));
    }
    // Changed on the running router: the gates ask for the standing again on the next navigation,
    // so no restart or invalidation is needed.
    standing = MemberStanding{.banned = true};
    EXPECT_EQ(open(u"/banned"_s), (PageDescription{u"BannedScreen"_s, {}}));
}

TEST_F(AppRoutes, AdminSectionsAndWebPagesAreAllThere) {
    // Edits the default standing in place, so the terms stay accepted and only the role differs.
    // Without the role, the gates would send every path below to "/vault".
    standing->role = QStringLiteral("admin");
    start();
    // The first part is appended to "/admin", so the empty one is the console's home.
    // "/users/unconfirmed" has to open its own list and not the detail page of a member
    // "unconfirmed".
    const std::vector<std::pair<QString, QString>> admin{
        {u""_s, u"AdminHomeScreen"_s},
        {u"/users"_s, u"AdminUsersScreen"_s},
        {u"/users/unconfirmed"_s, u"AdminUnconfirmedScreen"_s},
        {u"/knives"_s, u"AdminKnivesScreen"_s},
        {u"/price-reports"_s, u"AdminPriceReportsScreen"_s},
        {u"/communications"_s, u"AdminCommunicationsScreen"_s},
        {u"/pnl"_s, u"AdminPnlScreen"_s},
        {u"/creators"_s, u"AdminCreatorsScreen"_s},
        {u"/giveaways"_s, u"AdminGiveawaysScreen"_s},
        {u"/comparisons"_s, u"AdminComparisonsScreen"_s},
        {u"/images"_s, u"AdminImagesScreen"_s},
        {u"/sponsors"_s, u"AdminSponsorsScreen"_s},
        {u"/support"_s, u"AdminSupportScreen"_s},
        {u"/appeals"_s, u"AdminAppealsScreen"_s},
        {u"/reports"_s, u"AdminReportsScreen"_s},
        {u"/actions"_s, u"AdminActionsScreen"_s},
        {u"/newsletter"_s, u"AdminNewsletterScreen"_s},
        {u"/invites"_s, u"AdminInvitesScreen"_s},
        {u"/appearance"_s, u"AdminAppearanceScreen"_s}};
    for (const auto& [path, screen] : admin) {
        SCOPED_TRACE(path.toStdString());
        const auto shown = open(QStringLiteral("/admin") + path);
        EXPECT_EQ(shown.screen, screen);
        EXPECT_TRUE(shown.arguments.isEmpty());
    }
    // The detail page hands its id over as `memberId`, not `id`.
    EXPECT_EQ(open(u"/admin/users/u9"_s),
              (PageDescription{u"AdminUserDetailScreen"_s, {{u"memberId"_s, u"u9"_s}}}));
    // The same screen as "/vault/catalog"; only `admin` = true marks the console's use of it.
    EXPECT_EQ(open(u"/admin/catalog"_s),
              (PageDescription{u"ReferenceCatalogScreen"_s, {{u"admin"_s, true}}}));
    // Three paths share one screen, and the path's last segment is what tells it which figures to
    // show.
    for (const QString& kind : {u"activity"_s, u"vazez"_s, u"credits"_s})
        EXPECT_EQ(open(u"/admin/"_s + kind),
                  (PageDescription{u"AdminAnalyticsScreen"_s, {{u"analytics"_s, kind}}}));
    // Walks the same list the table is built from, so a newly added destination is checked without
    // a new row. The title is enough to show that each path opens its own entry.
    for (const auto& destination : desktopWebDestinations())
        EXPECT_EQ(open(destination.path).arguments.value(u"title"_s), destination.title);
}

TEST_F(AppRoutes, TheConsoleGateHoldsForEveryWayOfWritingItsPath) {
    start(); // a member with role "user"
    struct Case {
        QString location;
        QString landed;
    };
    // Repeated and trailing slashes make no difference to the matcher, so the gate has to read
    // such a path the same way: "///admin///users//x/?tab=1" is "/admin/users/x" to both. A "."
    // segment is not folded away, so "/./admin" matches no route and keeps its location under the
    // error page.
    const Case cases[] = {
        {u"/admin"_s, u"/vault"_s},
        {u"//admin"_s, u"/vault"_s},
        {u"//admin/users/x"_s, u"/vault"_s},
        {u"/admin//users"_s, u"/vault"_s},
        {u"/admin/"_s, u"/vault"_s},
        {u"///admin///users//x/?tab=1"_s, u"/vault"_s},
        // Not the console for the matcher either: the error page.
        {u"/./admin"_s, u"/./admin"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        // The page is opened first, because the location checked next is the one the redirects
        // ended on.
        const QString screen = open(c.location).screen;
        EXPECT_EQ(router->location(), c.landed);
        // Checks the screen as well as the location, so a console page shown under a
        // harmless-looking path would still fail.
        EXPECT_FALSE(screen.startsWith(u"Admin"_s)) << screen.toStdString();
    }
}

TEST_F(AppRoutes, RedirectOnlyRoutesAndLegacyAliasesLandOnTheirTargets) {
    start();
    // Aliases keep what follows the path: "/watch?sort=new#top" becomes
    // "/market/watch?sort=new#top". Old trading ids have no counterpart, so "/trading-post/42"
    // falls back to "/case", while "/trading-post/appeal" keeps its own target. "/start" takes its
    // target from the fixture's `startupHomePath`.
    const std::vector<std::pair<QString, QString>> cases{
        {u"/friends"_s, u"/messages/friends"_s},
        {u"/drops"_s, u"/market/drops"_s},
        {u"/finder"_s, u"/market/finder"_s},
        {u"/trading-post/appeal"_s, u"/case/appeal"_s},
        {u"/trading-post/42"_s, u"/case"_s},
        {u"/trading"_s, u"/case"_s},
        {u"/trading/42"_s, u"/case"_s},
        {u"/creators/anything"_s, u"/creators"_s},
        {u"/profile"_s, u"/profile/settings"_s},
        {u"/start"_s, u"/community/friends"_s},
        {u"/wheel"_s, u"/on-air/wheel"_s},
        {u"/tiers"_s, u"/on-air/tiers"_s},
        {u"/carry"_s, u"/on-air/carry"_s},
        {u"/versus"_s, u"/on-air/versus"_s},
        {u"/watch?sort=new#top"_s, u"/market/watch?sort=new#top"_s},
        {u"/carry-feed"_s, u"/community/carry-feed"_s},
        {u"/settings"_s, u"/profile/settings"_s},
        {u"/settings/comparison"_s, u"/profile/settings/comparison"_s},
        {u"/tutorials"_s, u"/profile/tutorials"_s},
        {u"/support"_s, u"/profile/settings/support"_s},
    };
    for (const auto& [from, to] : cases) {
        (void)open(from);
        // Only the final location is checked; the screens behind these targets have their rows in
        // the test of every route.
        EXPECT_EQ(router->location(), to) << from.toStdString();
    }
}

TEST_F(AppRoutes, AnUnmatchedLocationShowsTheErrorPageAndReportsWithoutTheLocation) {
    start();
    // The page shows the full location, query included, to the member who opened it; the report
    // checked next must hold the fixed message alone.
    EXPECT_EQ(
        open(u"/nowhere?x=secret"_s),
        (PageDescription{kRouteNotFoundScreen, {{u"text"_s, u"Route not found: /nowhere?x=secret"_s}}}));
    // Exactly one entry also shows that the page was built once, since each build reports.
    EXPECT_EQ(reported, QStringList{u"route_not_found"_s});
    (void)open(u"/Watch"_s);
    // Matching is case-sensitive: the alias is "/watch", so "/Watch" is unmatched and adds a
    // second report.
    EXPECT_EQ(reported.size(), 2);

    // Signed out, the landing page comes first, with the missing path as the destination.
    signOut();
    // The page in view was the unmatched "/Watch", and the landing location carries no `next` for
    // it.
    EXPECT_EQ(router->location(), QStringLiteral("/landing"));
    EXPECT_EQ(router->state().top()->description.screen, u"LoginScreen"_s);
    (void)open(u"/vault/7?tab=photos"_s);
    // A location the table does match is carried, with its slashes, "?" and "=" escaped so that
    // its own query stays inside `next`.
    EXPECT_EQ(router->location(), QStringLiteral("/landing?next=%2Fvault%2F7%3Ftab%3Dphotos"));
}

TEST_F(AppRoutes, AnAuthStateChangeRunsTheGatesAgainForThePageInView) {
    standing.reset(); // the row has not loaded yet: the gates wait
    start();
    (void)open(u"/admin/users"_s);
    // With no standing to judge by, the gates neither admit nor turn away: the console's location
    // is kept until the row arrives.
    EXPECT_EQ(router->location(), u"/admin/users"_s);

    // Changing the member alone moves nothing, since no one is told of it. The event that follows
    // is what makes the router run its gates again, and the default role then has no place in the
    // console.
    standing = MemberStanding{.acceptedCurrentTerms = true};
    authEvents.add(AuthStateEvent{.event = AuthChangeEvent::TokenRefreshed});
    // Waits for the result and does not check at once, so the test does not depend on when the
    // stream delivers its event.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return router->location() == u"/vault"_s; }, std::chrono::seconds(2)));

    // Done by hand and not through `signOut()`, which refreshes the router itself and would hide
    // whether the event alone is enough.
    signedIn = false;
    container->invalidate(isSignedInProvider);
    authEvents.add(AuthStateEvent{.event = AuthChangeEvent::SignedOut});
    // `next` is "/vault", the page the first event led to, not the console path opened at the
    // start.
    ASSERT_TRUE(test::processEventsUntil([&] { return router->location() == u"/landing?next=%2Fvault"_s; },
                                         std::chrono::seconds(2)));
}

TEST_F(AppRoutes, LabelLinkOpensTheItemOrTheVaultWhateverTheLookupDoes) {
    start();
    // Uses `go` and not `open`, because the navigation cannot finish until the lookup is answered,
    // and `open` would wait out its limit and fail.
    router->go(u"/i/CODE1"_s);
    lookup->complete(std::optional<QString>(QStringLiteral("42")));
    ASSERT_TRUE(test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(router->location(), QStringLiteral("/vault/42"));

    // The service's closure reads `lookup` when it is called, so the new completer has to be in
    // place before the link is followed.
    lookup = std::make_shared<Completer<std::optional<QString>>>();
    router->go(u"/community"_s);
    router->go(u"/i/none"_s);
    // The lookup succeeds but finds no item, which leads to the vault and not to an error page.
    lookup->complete(std::optional<QString>());
    ASSERT_TRUE(test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));

    lookup = std::make_shared<Completer<std::optional<QString>>>();
    // Moves away first: the previous part ended on "/vault", and without this step that location
    // could not prove that the link led there.
    router->go(u"/community"_s);
    router->go(u"/i/broken"_s);
    // An exception from the lookup must end inside the redirect and turn into the vault, the same
    // as an unknown code.
    lookup->fail(std::make_exception_ptr(std::runtime_error("unreachable")));
    ASSERT_TRUE(test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));

    // A lookup that never answers gives way after the bounded wait.
    lookup = std::make_shared<Completer<std::optional<QString>>>();
    router->go(u"/community"_s);
    router->go(u"/i/slow"_s);
    // Lets everything that is ready run before the clock moves. The check after it shows that the
    // link is really held by the unanswered lookup and has not already fallen through.
    test::drainEvents();
    EXPECT_TRUE(router->isNavigating());
    // `start()` leaves `labelLookupLimit` at its default of eight seconds, so nine is past it. A
    // longer default would need a larger step here.
    clock.advance(std::chrono::seconds(9));
    ASSERT_TRUE(test::processEventsUntil([&] { return !router->isNavigating(); }, std::chrono::seconds(2)));
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));
}

TEST_F(AppRoutes, VaultLeaveGuardHoldsUnsavedEditsUnlessAGateMustWin) {
    start();
    // Records each refusal together with its notice, which is the signal's first argument.
    QSignalSpy refused(router.get(), &Router::leaveRefused);
    (void)open(u"/vault"_s);
    // Set once the vault page is in view, as its own editing row would do; the guard is asked when
    // a navigation tries to leave.
    container->notifier(collectionEditingProvider).setState(true);

    (void)open(u"/community"_s);
    // A refused move leaves the location as it was. The count checked next shows that the refusal
    // was also announced, once, so the shell can tell the member why.
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), kVaultLeaveNotice);
    (void)open(u"/vault/3"_s); // its own children are not a leave
    // Still counted as being inside the vault, so the unsaved row does not block it.
    EXPECT_EQ(router->location(), QStringLiteral("/vault/3"));
    (void)open(u"/vault"_s);

    standing = std::nullopt; // the row has not loaded: still held
    (void)open(u"/community"_s);
    // An unloaded standing is not a reason to override the guard; only a gate with a definite
    // answer may discard the edits.
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));

    // The member is banned while edits are pending. The refresh runs the gates, and their redirect
    // wins over the guard that held the same page a moment ago.
    standing = MemberStanding{.banned = true};
    router->refresh();
    EXPECT_EQ(router->location(), QStringLiteral("/banned"));

    (void)open(u"/messages"_s); // banned, conversations stay open
    standing = MemberStanding{.acceptedCurrentTerms = true};
    (void)open(u"/vault"_s);
    // Set again so that the second half does not depend on whether the forced move to "/banned"
    // left the flag standing.
    container->notifier(collectionEditingProvider).setState(true);
    standing = MemberStanding{.acceptedCurrentTerms = false};
    router->refresh();
    // The terms gate overrides the guard as well, and `next` brings the member back to the vault
    // afterwards.
    EXPECT_EQ(router->location(), QStringLiteral("/welcome?next=%2Fvault"));
}

// A frozen import save lives only in its screen: every way out of "/vault/import" is refused,
// going back included, until the screen lets go of it; signing out still wins.
TEST_F(AppRoutes, ImportLeaveGuardHoldsAFrozenSaveOnEveryWayOut) {
    start();
    QSignalSpy refused(router.get(), &Router::leaveRefused);
    (void)open(u"/vault/import"_s);
    // Frozen only after the page is open, since the guard is about leaving the page and not about
    // reaching it.
    container->notifier(importSaveFrozenProvider).setState(true);

    (void)open(u"/vault"_s);
    (void)open(u"/community"_s);
    // Back takes another way through the router than a link does, so it is tried separately.
    // Together with the two links before it, it makes the three refusals counted below.
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/vault/import"));
    ASSERT_EQ(refused.count(), 3);
    // Index 2 is the refusal of the back step, which must give the same locked-save notice as a
    // link would.
    EXPECT_EQ(refused.at(2).at(0).toString(), QString::fromUtf8(import_text::kLockedSave));
    (void)router->push(u"/vault/some-item"_s); // an item page opens on top: not a leave
    // `push` puts the item on top and keeps the import page, and so its frozen save, beneath it.
    // Replacing the page would have lost the save.
    EXPECT_EQ(router->location(), QStringLiteral("/vault/some-item"));
    // The guard must not hold the item page: closing it only uncovers the import page again.
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/vault/import"));

    // With the flag released, the same back step that was refused above now reaches the parent
    // page.
    container->notifier(importSaveFrozenProvider).setState(false);
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/vault"));

    (void)open(u"/vault/import"_s);
    container->notifier(importSaveFrozenProvider).setState(true);
    signOut(); // signing out still wins
    // The sign-out gate wins over the frozen save, and `next` holds the import page's path so that
    // the member returns to it after signing in.
    EXPECT_EQ(router->location(), QStringLiteral("/landing?next=%2Fvault%2Fimport"));
}

// A new loan whose save may have completed keeps its page: a link, a branch switch and back are
// all refused with the form's notice until the form lets go.
TEST_F(AppRoutes, NewLoanLeaveGuardHoldsASaveThatMayHaveCompleted) {
    start();
    QSignalSpy refused(router.get(), &Router::leaveRefused);
    (void)open(u"/loans"_s);
    (void)router->push(u"/loans/new"_s);
    // The form is open on top of the loans list when it is held, so both a link and the back step
    // have something to lead to.
    container->notifier(newLoanHeldProvider).setState(true);

    (void)open(u"/vault"_s);
    // Nothing was left by the refused link, so this back step is asked of the form's page itself
    // and is refused too.
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/loans/new"));
    // One refusal for the link to the vault and one for the back step; the second is checked for
    // the form's own notice.
    ASSERT_EQ(refused.count(), 2);
    EXPECT_EQ(refused.at(1).at(0).toString(), kNewLoanHeldNotice);

    // Releasing the hold is all it takes: the same back step now closes the form and uncovers the
    // list.
    container->notifier(newLoanHeldProvider).setState(false);
    router->pop();
    EXPECT_EQ(router->location(), QStringLiteral("/loans"));
}

} // namespace
} // namespace dadav
