// SPDX-License-Identifier: GPL-3.0-or-later
// The item journal and the shared item against the running local backend: add, toggle, delete and
// the order of a member's entries; another member can neither read nor change them, nor write
// into someone else's item; the shared row carries only what its page may show.
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "features/item_pages/knife_journal.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using test::runTask;

// Runs the journal and the shared item against a live backend with two signed-in members, one
// owning the items and the other trying to reach them. Each test inserts its own item through
// insertItem, writes to it through KnifeJournalRepository or direct table calls, and then reads it
// back as one member or the other. The refusals under test are the backend's, so several checks
// need a second read by the owner to prove that nothing changed.
class JournalE2eTest : public ::testing::Test {
protected:
    // Without the backend the fatal failure leaves SetUp at once, before a sign-in is tried, and
    // the test body does not run with null clients.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        owner = members.signIn("journal-owner");
        other = members.signIn("journal-other");
    }
    // Asks for the new row's id in the same request; single() makes the answer one object instead
    // of an array, which is why the id can be read directly.
    QString insertItem(BackendClient& client, Json row) {
        auto insert = client.from(QStringLiteral("knives"));
        insert.insert(std::move(row)).select(QStringLiteral("id")).single();
        return QString::fromStdString(runTask(insert.execute()).data.at("id").get<std::string>());
    }

    // Declared before the clients, so it is destroyed after them.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> owner;
    std::shared_ptr<BackendClient> other;
};

TEST_F(JournalE2eTest, TheOwnersEntriesStayTheOwners) {
    const QString knife = insertItem(*owner, Json{{"brand", "Case"}, {"model", "Peanut"}});
    KnifeJournalRepository mine(owner);
    // The entries are added out of date order, and two share a day, so the list has to sort by
    // date, newest first, and then by time of creation. The padding of this body must be gone when
    // it is read back.
    runTask(mine.add(knife, QStringLiteral("2024-03-07"), QStringLiteral("  First carry.  "), false));
    runTask(mine.add(knife, QStringLiteral("2024-03-07"), QStringLiteral("Edge rolled."), true));
    runTask(mine.add(knife, QStringLiteral("2024-01-02"), QStringLiteral("Bought it."), false));
    auto entries = runTask(mine.list(knife));
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].body, QStringLiteral("Edge rolled.")); // same day, made later
    EXPECT_EQ(entries[1].body, QStringLiteral("First carry."));
    EXPECT_EQ(entries[2].entryDate, QStringLiteral("2024-01-02"));
    EXPECT_TRUE(entries[0].isPublic);

    // Another member reads nothing and changes nothing.
    KnifeJournalRepository theirs(other);
    EXPECT_TRUE(runTask(theirs.list(knife)).empty());
    // Asks the table directly and without an item filter, so the empty answer does not depend on
    // how the repository's list builds its query.
    auto peek = other->from(QStringLiteral("knife_journal"));
    peek.select(QStringLiteral("id"));
    EXPECT_TRUE(runTask(peek.execute()).data.empty());
    // Neither this change nor the removal below is expected to throw: they simply reach no row.
    // Their lack of effect is proved further down, when the owner reads the entries again.
    runTask(theirs.setPublic(entries[1].id, true));
    runTask(theirs.remove(entries[2].id));
    // Unlike the change and the removal, adding a row is refused with an error.
    EXPECT_ANY_THROW(
        runTask(theirs.add(knife, QStringLiteral("2024-05-05"), QStringLiteral("Mine now"), true)));
    // Even naming the owner as the writer does not get a row into the owner's item.
    auto forged = other->from(QStringLiteral("knife_journal"));
    forged.insert(Json{{"knife_id", knife.toStdString()},
                       {"user_id", signedInUserId(*owner).value_or(QString()).toStdString()},
                       {"entry_date", "2024-05-05"},
                       {"body", "forged"}});
    EXPECT_ANY_THROW(runTask(forged.execute()));
    // Still 3 entries, with the second one private: the other member's removal, switch and two
    // inserts all left no trace.
    entries = runTask(mine.list(knife));
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_FALSE(entries[1].isPublic);

    // The same two calls made by the owner do take effect, which shows that the earlier ones
    // failed because of the member and not because of the ids.
    runTask(mine.setPublic(entries[1].id, true));
    runTask(mine.remove(entries[2].id));
    entries = runTask(mine.list(knife));
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_TRUE(entries[1].isPublic);
}

TEST_F(JournalE2eTest, TheSharedRowCarriesOnlyWhatThePageMayShow) {
    // Mixes columns the shared page may show with ones it must not, and sets a rating while
    // ratings are private.
    const QString knife = insertItem(*owner, Json{{"brand", "Case"},
                                                  {"model", "Peanut"},
                                                  {"purchase_price", 80},
                                                  {"notes", "paid cash"},
                                                  {"serial_number", "SN-1"},
                                                  {"current_value", 95.5},
                                                  {"rating_price", 4},
                                                  {"ratings_public", false}});
    KnifeJournalRepository mine(owner);
    // One public and one private entry, so that the single entry expected in the shared row shows
    // the filter at work.
    runTask(mine.add(knife, QStringLiteral("2024-03-07"), QStringLiteral("Public words"), true));
    runTask(mine.add(knife, QStringLiteral("2024-03-08"), QStringLiteral("Private words"), false));
    // Built from the start of the new item's id, so that repeated runs do not reuse one fixed
    // token.
    const QString token = QStringLiteral("journal-share-") + knife.left(8);
    auto share = owner->from(QStringLiteral("knife_shares"));
    share.insert(Json{{"knife_id", knife.toStdString()}, {"token", token.toStdString()}});
    runTask(share.execute());

    // Answers a null Json when the token finds no row, which the is_object check after the first
    // call turns into a clear failure.
    const auto shared = [&](BackendClient& client) {
        auto rpc = client.rpc(QStringLiteral("get_shared_knife"), Json{{"p_token", token.toStdString()}});
        const Json rows = runTask(rpc.execute()).data;
        return rows.is_array() && !rows.empty() ? rows.at(0) : Json();
    };
    // Read by the member who does not own the item, so the token alone has to open it.
    Json row = shared(*other);
    ASSERT_TRUE(row.is_object());
    EXPECT_TRUE(row.contains("owner_name"));
    EXPECT_TRUE(row.contains("owner_handle"));
    EXPECT_FALSE(row.contains("owner_display_name"));
    EXPECT_EQ(row.at("current_value"), 95.5);
    EXPECT_EQ(row.at("ratings_public"), false);
    EXPECT_TRUE(row.at("rating_price").is_null()); // hidden while the owner keeps ratings private
    ASSERT_EQ(row.at("journal_entries").size(), 1U);
    EXPECT_EQ(row.at("journal_entries").at(0).at("body"), "Public words");
    EXPECT_TRUE(row.at("photos").is_array());
    // The columns must be absent altogether; a null value would still fail here, unlike the hidden
    // rating, whose key stays.
    for (const char* hidden :
         {"purchase_price", "notes", "serial_number", "sold_price", "receipt_url", "user_id"})
        EXPECT_FALSE(row.contains(hidden)) << hidden;

    auto reveal = owner->from(QStringLiteral("knives"));
    reveal.update(Json{{"ratings_public", true}}).eq(QStringLiteral("id"), knife);
    runTask(reveal.execute());
    // Fetched again because the first row is only a copy; the rating of 4 now shows under the same
    // token.
    row = shared(*other);
    EXPECT_EQ(row.at("rating_price"), 4);
}

} // namespace
} // namespace dadav
