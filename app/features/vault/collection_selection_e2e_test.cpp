// SPDX-License-Identifier: GPL-3.0-or-later
// Bulk labels and deletes against the running local backend: chunks of 100, the outbox refusal,
// the partial delete and another member's rows.
#include "features/vault/collection_selection_repository.h"

#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

// Checks bulk labelling and deleting against a running backend by counting the rows that are left
// afterwards. Each test signs in one or two new members, gives them freshly inserted pieces, runs
// a repository call to its end and then queries the tables through a member's own client. Expected
// refusals are compared by their text, which a helper takes from the thrown exception. The piece
// counts of 130 and 105 are above the chunk size of 100, so those calls need a second chunk.
struct Member {
    explicit Member(std::shared_ptr<BackendClient> signedIn)
        : client(std::move(signedIn)) {}

    QString id() const { return harness.member(); }
    // `count` new pieces in one insert; their ids in insert order.
    QStringList pieces(int count) {
        Json rows = Json::array();
        for (int i = 0; i < count; ++i) {
            Knife k;
            k.brand = QStringLiteral("Bulk");
            k.model = QString::number(i);
            Json row = k.toWrite();
            // The owner is set on the row here, next to the fields that toWrite() supplies.
            row["user_id"] = id().toStdString();
            rows.push_back(row);
        }
        auto query = client->from(QStringLiteral("knives"));
        // Asking for the id makes the insert return the new rows, from which the list of ids is
        // built.
        query.insert(std::move(rows)).select(QStringLiteral("id"));
        QStringList ids;
        const PostgrestResponse response = runTask(query.execute());
        for (const Json& row : response.data)
            ids << QString::fromStdString(row["id"].get<std::string>());
        return ids;
    }
    // Counts what this member's client gets back, so a check on another member's rows has to go
    // through that member.
    qsizetype rows(const QString& table, const QString& column, const QString& value) {
        auto query = client->from(table);
        query.select(QStringLiteral("*")).eq(column, value);
        return static_cast<qsizetype>(runTask(query.execute()).data.size());
    }

    // Members are initialised in this order: the harness needs the client, and the repositories
    // need both. The selection repository shares the harness's outbox, so an edit queued through
    // the harness is one that a bulk delete sees.
    std::shared_ptr<BackendClient> client;
    test::VaultHarness harness{client};
    LabelsRepository labels{client, harness.sharedCache()};
    SubVaultsRepository subVaults{client, harness.sharedCache()};
    CollectionSelectionRepository selection{client, harness.sharedCache(), harness.sharedOutbox()};
};

class CollectionSelectionE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it, and a fatal failure in SetUp
        // keeps the test body from running.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
    }

    // A template because the label call and the delete call return different task types. When
    // nothing is thrown the marker text comes back, so a comparison with an expected sentence
    // fails readably.
    template <typename Task>
    static QString failure(Task task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no failure>");
    }

    test::DevstackMembers members;
};

TEST_F(CollectionSelectionE2eTest, LabelsGoOnAndOffMoreThanOneChunk) {
    Member a(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    // 130 ids make one chunk of 100 and one of 30.
    const QStringList ids = a.pieces(130);
    const KnifeLabel label = runTask(a.labels.create(QStringLiteral("Bulk"), QStringLiteral("slate")));

    runTask(a.selection.labels(a.id(), ids, label.id, true));
    EXPECT_EQ(a.rows(QStringLiteral("knife_labels"), QStringLiteral("label_id"), label.id), 130);
    // Again: the links already there stay single.
    runTask(a.selection.labels(a.id(), ids, label.id, true));
    EXPECT_EQ(a.rows(QStringLiteral("knife_labels"), QStringLiteral("label_id"), label.id), 130);

    // 120 ids go out as 100 and 20, which leaves 130 - 120 = 10 links.
    runTask(a.selection.labels(a.id(), ids.mid(0, 120), label.id, false));
    EXPECT_EQ(a.rows(QStringLiteral("knife_labels"), QStringLiteral("label_id"), label.id), 10);

    // The label lookup comes before the first chunk, so this refusal does not depend on the
    // pieces.
    EXPECT_EQ(failure(a.selection.labels(a.id(), ids, QStringLiteral("00000000-0000-0000-0000-000000000000"),
                                         true)),
              kSelectionLabelGone);
}

TEST_F(CollectionSelectionE2eTest, AnotherMembersIdsAreNeverTouched) {
    Member a(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    Member b(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    const QStringList mine = a.pieces(3);
    const QStringList theirs = b.pieces(1);
    const KnifeLabel label = runTask(a.labels.create(QStringLiteral("Mine"), QStringLiteral("slate")));

    // The chunk is refused before any link is written.
    EXPECT_EQ(failure(a.selection.labels(a.id(), mine + theirs, label.id, true)), kSelectionChanged);
    EXPECT_EQ(a.rows(QStringLiteral("knife_labels"), QStringLiteral("label_id"), label.id), 0);

    // Deleting has no ownership read beforehand. The four ids go out in one chunk, the owner
    // filter lets only the three own rows match, and 3 being less than 4 raises the partial error
    // with a total of 3. Those three rows stay deleted.
    EXPECT_EQ(failure(a.selection.deletePermanently(a.id(), mine + theirs)), selectionPartialDeleteText(3));
    EXPECT_EQ(b.rows(QStringLiteral("knives"), QStringLiteral("id"), theirs.front()), 1);
    EXPECT_EQ(a.rows(QStringLiteral("knives"), QStringLiteral("id"), mine.front()), 0);

    // Not signed in as the owner: nothing is asked of the backend.
    EXPECT_THROW(runTask(a.selection.deletePermanently(b.id(), theirs)), VaultReviewAccountException);
    EXPECT_EQ(b.rows(QStringLiteral("knives"), QStringLiteral("id"), theirs.front()), 1);
}

TEST_F(CollectionSelectionE2eTest, DeleteWaitsForPendingEditsThenDeletesEveryChunk) {
    Member a(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    const QStringList ids = a.pieces(105);
    // Index 104 is the last id and belongs to the second chunk. All 105 rows surviving the refusal
    // shows that the queue is checked against the whole selection before the first chunk is
    // deleted.
    runTask(a.harness.outbox().enqueue(a.id(), VaultMutationOp::Update, ids.at(104),
                                       Json{{"notes", "offline"}}, std::nullopt));

    EXPECT_EQ(failure(a.selection.deletePermanently(a.id(), ids)), kSelectionPendingEdits);
    EXPECT_EQ(a.rows(QStringLiteral("knives"), QStringLiteral("user_id"), a.id()), 105);

    runTask(a.harness.outbox().clear(a.id()));
    // The result adds up both chunks, 100 + 5.
    EXPECT_EQ(runTask(a.selection.deletePermanently(a.id(), ids)), 105);
    EXPECT_EQ(a.rows(QStringLiteral("knives"), QStringLiteral("user_id"), a.id()), 0);
}

// The sub-vault and label-link writes name rows by id only: the backend's owner rules keep another
// member's rows as they are.
TEST_F(CollectionSelectionE2eTest, IdOnlyWritesLeaveAnotherMembersSubVaultsAndLinks) {
    Member a(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    Member b(members.signInAs(test::DevstackMembers::newEmail("bulk")));
    runTask(b.subVaults.create(QStringLiteral("Theirs")));
    const std::vector<SubVault> theirs = runTask(b.subVaults.list(true));
    ASSERT_EQ(theirs.size(), 1u);
    const QStringList piece = b.pieces(1);
    const KnifeLabel label = runTask(b.labels.create(QStringLiteral("Theirs"), QStringLiteral("slate")));
    // Gives the other member a link that the removal below could hit.
    runTask(b.selection.labels(b.id(), piece, label.id, true));

    // These three calls are expected to return normally: an exception from any of them would fail
    // the test. That nothing changed is therefore read back through the owner's client.
    runTask(a.subVaults.rename(theirs.front().id, QStringLiteral("Mine now")));
    runTask(a.subVaults.remove(theirs.front().id));
    runTask(a.labels.remove(piece.front(), label.id));

    const std::vector<SubVault> after = runTask(b.subVaults.list(true));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().name, QStringLiteral("Theirs"));
    EXPECT_EQ(b.rows(QStringLiteral("knife_labels"), QStringLiteral("label_id"), label.id), 1);
}

} // namespace
} // namespace dadav
