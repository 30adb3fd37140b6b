// SPDX-License-Identifier: GPL-3.0-or-later
// The demo members of the local backend's seed (scripts/devstack up --seed), read through the app's
// own repositories and readers as the app reads them: every row parses with the strict readers, the
// counts of the vault, the recycle bin and the sold list, labels and sub-vaults, an item's gallery,
// care log, reminders and journal, the accepted terms, and a distinct cover behind every item.
// Nothing here writes: other tests and the demo itself use these members.
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/http/image_download.h"
#include "data/record_reader.h"
#include "features/item_pages/knife_journal.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/maintenance/maintenance_records.h"
#include "features/maintenance/maintenance_repository.h"
#include "features/profile/profile_repository.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Items of the seed that the app shows in particular ways.
const QString kMaintained = u"d1000000-0000-4000-8000-000000000001"_s; // Paramilitary 2
const QString kJournaled = u"d1000000-0000-4000-8000-000000000003"_s;  // Sebenza 31

class DemoVaultE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        if (!test::DevstackMembers::demoMembersPresent())
            GTEST_FAIL() << "the demo members are missing";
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

    test::DevstackMembers members;
};

TEST_F(DemoVaultE2eTest, AvasVaultReadsBackWholeWithItsCountsCoversCareJournalAndTerms) {
    const auto client = members.signInAs(test::DevstackMembers::kDemoAva);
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
    const auto client = members.signInAs(test::DevstackMembers::kDemoBen);
    EXPECT_EQ(everyRow(*client).size(), 12U);
    test::VaultHarness harness(client);
    EXPECT_EQ(runTask(harness.repo().list()).size(), 11U);
    EXPECT_EQ(runTask(harness.repo().listSold()).size(), 1U);
    const std::optional<Me> me = runTask(ProfileRepository(client, nullptr).me());
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->acceptedCurrentTerms());
}

} // namespace
} // namespace dadav
