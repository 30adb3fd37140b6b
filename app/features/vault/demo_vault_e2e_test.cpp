// SPDX-License-Identifier: GPL-3.0-or-later
// The demo members of the local backend's seed (scripts/devstack up --seed), read through the app's
// own repositories and readers as the app reads them: every row parses with the strict readers, the
// counts of the vault, the recycle bin and the sold list, labels and sub-vaults, an item's gallery,
// care log, reminders and journal, the accepted terms, and a distinct cover behind every item; and
// what the members' other screens show: The Case, shows, messages, the giveaway, the carry feed,
// loans and shared wishlists, each as the two members see it.
// Nothing here writes: other tests and the demo itself use these members.
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/http/image_download.h"
#include "data/record_reader.h"
#include "features/community/carry_feed_repository.h"
#include "features/giveaways/giveaways_repository.h"
#include "features/item_pages/knife_journal.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/loans/loans_repository.h"
#include "features/maintenance/maintenance_records.h"
#include "features/maintenance/maintenance_repository.h"
#include "features/messages/messages_repository.h"
#include "features/profile/profile_repository.h"
#include "features/shows/shows_repository.h"
#include "features/trading/case_repository.h"
#include "features/vault/vault_test_harness.h"
#include "features/wishlist/wishlist_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Items of the seed that the app shows in particular ways.
const QString kMaintained = u"d1000000-0000-4000-8000-000000000001"_s; // Paramilitary 2
const QString kJournaled = u"d1000000-0000-4000-8000-000000000003"_s;  // Sebenza 31
const QString kListed = u"d1000000-0000-4000-8000-000000000010"_s;     // CQC-7, on The Case
const QString kBensWant = u"e1000000-0000-4000-8000-000000000001"_s;
const QString kLaterShow = u"e2000000-0000-4000-8000-000000000002"_s; // past what shows tests clear
const QString kConversation = u"e3000000-0000-4000-8000-000000000001"_s;
const QString kGiveaway = u"e4000000-0000-4000-8000-000000000001"_s;
const QString kAvasList = u"c0000000-0000-4000-8000-000000000001"_s;
const QString kBensList = u"c0000000-0000-4000-8000-000000000002"_s;

class DemoVaultE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { members = std::make_unique<test::DevstackMembers>(); }
    static void TearDownTestSuite() {
        signedIn.clear();
        members.reset();
    }
    void SetUp() override {
        if (!members->available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        if (!test::DevstackMembers::demoMembersPresent())
            GTEST_FAIL() << "the demo members are missing";
    }

    // Each demo member is signed in once for all these tests: every code sent to an address counts
    // against its send limit, which the other demo tests share.
    static std::shared_ptr<BackendClient> demo(const QString& email) {
        std::shared_ptr<BackendClient>& client = signedIn[email];
        if (!client)
            client = members->signInAs(email);
        return client;
    }
    static QString idOf(const std::shared_ptr<BackendClient>& client) {
        return signedInUserId(*client).value_or(QString());
    }

    // Every row of the member's items, those in the recycle bin and sold included, read as the list
    // reads them (labels embedded) by the app's single-pass reader and by Knife::fromJson.
    std::vector<Knife> everyRow(BackendClient& client) {
        auto query = client.from(VaultRepository::kKnivesTable).select(VaultRepository::kListSelect);
        query.order(u"inventory_no"_s, {.ascending = true});
        const QByteArray text = runTask(query.executeText());
        std::vector<Knife> read = readKnifeRows(text);
        const Json rows = parseJson(text);
        EXPECT_EQ(rows.size(), read.size());
        for (const Json& row : rows)
            EXPECT_NO_THROW((void)Knife::fromJson(row)) << row.value("id", std::string());
        // Both readers give the very same records.
        for (std::size_t i = 0; i < std::min(rows.size(), read.size()); ++i)
            EXPECT_TRUE(read[i] == Knife::fromJson(rows[i])) << rows[i].value("id", std::string());
        return read;
    }

    static inline std::unique_ptr<test::DevstackMembers> members;
    static inline std::map<QString, std::shared_ptr<BackendClient>> signedIn;
};

TEST_F(DemoVaultE2eTest, AvasVaultReadsBackWholeWithItsCountsCoversCareJournalAndTerms) {
    const auto client = demo(test::DevstackMembers::kDemoAva);
    test::VaultHarness harness(client);

    // Every row, with the app's vocabularies behind its values.
    const std::vector<Knife> all = everyRow(*client);
    ASSERT_EQ(all.size(), 38U);
    QSet<QString> categories;
    for (const Knife& item : all) {
        categories.insert(item.category);
        EXPECT_FALSE(item.brand.isEmpty() || item.model.isEmpty()) << item.id.toStdString();
        EXPECT_TRUE(item.coverImageUrl.has_value()) << item.id.toStdString();
        EXPECT_TRUE(item.currentValue && item.purchasePrice) << item.id.toStdString();
    }
    EXPECT_GE(categories.size(), 12);

    // The vault, the sold list, the recycle bin and the totals the vault shows.
    const std::vector<Knife> active = runTask(harness.repo().list());
    EXPECT_EQ(active.size(), 36U);
    const std::vector<Knife> sold = runTask(harness.repo().listSold());
    ASSERT_EQ(sold.size(), 1U);
    EXPECT_EQ(sold[0].model, u"Drop Bear"_s);
    EXPECT_TRUE(sold[0].soldPrice && sold[0].soldCurrency && sold[0].soldVia);
    const std::vector<Json> trashed = runTask(harness.repo().trashed());
    ASSERT_EQ(trashed.size(), 1U);
    EXPECT_EQ(trashed[0].at("model"), "Leek");
    const std::optional<PortfolioSummary> summary = runTask(harness.repo().portfolioSummary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->activeCount, 36);
    EXPECT_EQ(summary->soldCount, 1);
    EXPECT_GT(summary->realizedDelta, 0);

    // Labels on items, two sub-vaults with items in both.
    LabelsRepository labels(client, harness.sharedCache());
    EXPECT_EQ(runTask(labels.catalog()).size(), 5U);
    const auto labelled =
        std::count_if(active.begin(), active.end(), [](const Knife& k) { return !k.labels.empty(); });
    EXPECT_GE(labelled, 10);
    SubVaultsRepository subVaults(client, harness.sharedCache());
    const std::vector<SubVault> vaults = runTask(subVaults.list());
    ASSERT_EQ(vaults.size(), 2U);
    for (const SubVault& vault : vaults)
        EXPECT_TRUE(std::any_of(active.begin(), active.end(), [&](const Knife& k) {
            return k.subVaultId == vault.id;
        })) << vault.name.toStdString();

    // A distinct picture behind every cover and gallery photo, fetched as the grid fetches it.
    QStringList pictures;
    for (const Knife& item : all)
        pictures << *item.coverImageUrl;
    const std::vector<QString> gallery = runTask(harness.repo().photos(kJournaled));
    ASSERT_EQ(gallery.size(), 3U);
    EXPECT_TRUE(pictures.contains(gallery[0])) << "the hero photo is the cover";
    pictures << gallery[1] << gallery[2];
    HttpClient images;
    QSet<QByteArray> digests;
    for (const QString& url : pictures) {
        const QByteArray bytes = runTask(downloadImageBytes(images, QUrl(url)));
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << url.toStdString();
        digests.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
    }
    EXPECT_EQ(digests.size(), std::size_t(pictures.size()));

    // The Paramilitary's care: four sessions (one of two entries), its pivot overdue, its next
    // sharpening ahead.
    MaintenanceRepository care(client, nullptr, harness.sharedCache());
    const std::vector<Json> log = runTask(care.log(kMaintained));
    EXPECT_EQ(log.size(), 5U);
    EXPECT_EQ(maintenanceSessions(log).size(), 4U);
    const std::vector<Reminder> reminders = runTask(care.reminders(kMaintained));
    ASSERT_EQ(reminders.size(), 2U);
    const QString today = maintenanceTodayUtc(Clock::system());
    for (const Reminder& reminder : reminders)
        EXPECT_EQ(reminder.isDue(today), reminder.actionType == u"pivot_lubrication"_s)
            << reminder.actionType.toStdString();

    // The Sebenza's journal, newest first, two of its entries public.
    const std::vector<KnifeJournalEntry> journal = runTask(KnifeJournalRepository(client).list(kJournaled));
    ASSERT_EQ(journal.size(), 4U);
    EXPECT_TRUE(std::is_sorted(journal.begin(), journal.end(),
                               [](const auto& a, const auto& b) { return a.entryDate > b.entryDate; }));
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const auto& e) { return e.isPublic; }), 2);

    // Past the terms gate.
    const std::optional<Me> me = runTask(ProfileRepository(client, nullptr).me());
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->acceptedCurrentTerms());
}

TEST_F(DemoVaultE2eTest, BensSmallerVaultReadsBackToo) {
    const auto client = demo(test::DevstackMembers::kDemoBen);
    EXPECT_EQ(everyRow(*client).size(), 12U);
    test::VaultHarness harness(client);
    EXPECT_EQ(runTask(harness.repo().list()).size(), 11U);
    EXPECT_EQ(runTask(harness.repo().listSold()).size(), 1U);
    const std::optional<Me> me = runTask(ProfileRepository(client, nullptr).me());
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->acceptedCurrentTerms());
}

// Ava's side of the screens everyone shares: her listing and Ben's want on The Case with his question
// in its thread, a show with Ben's booth, the open giveaway she holds a ticket for, and her carry of
// today in the feed with Ben's like and comment.
TEST_F(DemoVaultE2eTest, TheCaseShowsTheGiveawayAndTheCarryFeedAreFilled) {
    const auto ava = demo(test::DevstackMembers::kDemoAva);
    const auto ben = demo(test::DevstackMembers::kDemoBen);
    const auto api = test::DevstackMembers::api(ava);

    CaseRepository board(api);
    const CaseFeed listed = runTask(board.browse({.q = u"CQC-7"_s}));
    ASSERT_EQ(listed.items.size(), 1U);
    EXPECT_EQ(listed.items[0].knifeId(), kListed);
    EXPECT_EQ(listed.items[0].sellerId(), idOf(ava));
    EXPECT_EQ(listed.items[0].askKind(), u"both"_s);
    EXPECT_EQ(listed.items[0].askPrice(), 240.0);
    const CaseFeed wanted = runTask(board.browse({}, kBensWant));
    ASSERT_EQ(wanted.wants.size(), 1U);
    EXPECT_EQ(wanted.wants[0].userId(), idOf(ben));
    const std::vector<CaseComment> thread = runTask(board.comments(kListed, std::nullopt));
    ASSERT_EQ(thread.size(), 1U);
    EXPECT_EQ(thread[0].userId(), idOf(ben));

    ShowsRepository shows(ava, api);
    const std::vector<Show> directory = runTask(shows.browse(QString()));
    EXPECT_TRUE(
        std::any_of(directory.begin(), directory.end(), [](const Show& s) { return s.id == kLaterShow; }));
    const std::vector<ExhibitorListing> booths = runTask(shows.listingsForShow(kLaterShow, idOf(ava)));
    ASSERT_EQ(booths.size(), 1U);
    EXPECT_EQ(booths[0].userId, idOf(ben));
    EXPECT_EQ(booths[0].status, u"approved"_s);

    // The giveaways screen shows the running giveaway that ends first: the seed's, unless a test's
    // own is running meanwhile.
    GiveawaysRepository giveaways(ava, api, {});
    EXPECT_TRUE(runTask(giveaways.current()).has_value());
    EXPECT_EQ(runTask(giveaways.myTickets(kGiveaway)), 1);

    CarryFeedRepository feed(ava);
    const std::vector<CarryFeedEntry> carries = runTask(feed.list());
    const auto mine = std::find_if(carries.begin(), carries.end(),
                                   [&](const CarryFeedEntry& c) { return c.userId == idOf(ava); });
    ASSERT_NE(mine, carries.end());
    EXPECT_FALSE(mine->items.empty());
    EXPECT_EQ(mine->likeCount, 1);
    EXPECT_EQ(mine->commentCount, 1);
    const std::vector<Json> comments = runTask(feed.comments(*mine));
    ASSERT_EQ(comments.size(), 1U);
    EXPECT_EQ(json::text(comments[0], "user_id"), idOf(ben));
}

// What is between the two members, from each side: their conversation (Ben's last message new to
// Ava only), a live loan each way, and the other's wishlist shared with each.
TEST_F(DemoVaultE2eTest, EachMemberSeesTheConversationALoanEachWayAndTheOthersSharedList) {
    struct Side {
        QString email;
        QString peerName;
        bool unread;
        QString sharedList;
        std::int64_t sharedItems;
        QString ownList;
    };
    const Side sides[] = {
        {test::DevstackMembers::kDemoAva, u"Ben Demo"_s, true, kBensList, 2, kAvasList},
        {test::DevstackMembers::kDemoBen, u"Ava Demo"_s, false, kAvasList, 2, kBensList},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.email.toStdString());
        const auto me = demo(side.email);
        const auto api = test::DevstackMembers::api(me);

        MessagesRepository messages(me, api);
        const std::vector<Conversation> conversations = runTask(messages.conversations());
        const auto ours = std::find_if(conversations.begin(), conversations.end(),
                                       [](const Conversation& c) { return c.id == kConversation; });
        ASSERT_NE(ours, conversations.end());
        EXPECT_EQ(ours->peerName, side.peerName);
        EXPECT_EQ(ours->unread, side.unread);
        const std::vector<Message> said = runTask(messages.thread(kConversation));
        ASSERT_EQ(said.size(), 3U);
        EXPECT_NE(said[0].senderId, said[1].senderId) << "both members speak";

        LoansRepository loans(api, me, idOf(me));
        const LoanPage live = runTask(loans.list());
        ASSERT_EQ(live.items.size(), 2U);
        const auto lent =
            std::count_if(live.items.begin(), live.items.end(), [](const Loan& l) { return l.lender(); });
        EXPECT_EQ(lent, 1) << "one loan each way";
        for (const Loan& loan : live.items) {
            EXPECT_EQ(loan.state(), u"active"_s);
            EXPECT_NE(loan.lender(), loan.borrower());
            EXPECT_EQ(loan.counterparty(), side.peerName);
        }
        EXPECT_EQ(runTask(loans.friends()).size(), 1U);

        test::VaultHarness harness(me);
        WishlistRepository wishlists(me, harness.sharedCache(), api);
        const std::vector<SharedWishlistRef> shared = runTask(wishlists.sharedWithMe());
        ASSERT_EQ(shared.size(), 1U);
        EXPECT_EQ(shared[0].listId, side.sharedList);
        EXPECT_EQ(shared[0].itemCount, side.sharedItems);
        const std::optional<SharedWishlist> theirs = runTask(wishlists.sharedList(side.sharedList));
        ASSERT_TRUE(theirs);
        EXPECT_EQ(theirs->items.size(), std::size_t(side.sharedItems));
        EXPECT_EQ(runTask(wishlists.recipients(side.ownList)).size(), 1U);
    }
}

} // namespace
} // namespace dadav
