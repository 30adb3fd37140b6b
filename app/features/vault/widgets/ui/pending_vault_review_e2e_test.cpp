// SPDX-License-Identifier: GPL-3.0-or-later
// The review of saved edits against the local backend, through the sheet as the member uses it: a
// saved edit that met a newer server row is applied onto it, a new piece that never reached the
// server is discarded, each only after its confirmation.
#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "features/vault/widgets/ui/pending_vault_review_sheet.h"
#include "testing/devstack_members.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Who the test's window has signed in; a test may switch accounts under an open review.
const StateProvider<std::optional<QString>> signedInForTest([](Ref&) { return std::optional<QString>(); },
                                                            {.name = "signedInForTest"});

// Signs in an account on the local backend for each test and points the review's providers at the
// harness's queue and repository. A test seeds the queue through the repository, opens the sheet,
// acts on it by object name, then compares the queue, the cached row and the row stored on the
// server. The queue provider reads again only when its revision changes, so a test calls
// announceOutboxChange before it expects a shorter list.
class PendingVaultReviewE2eTest : public test::WidgetTest {
protected:
    void SetUp() override {
        // A missing local backend fails the test instead of skipping it. GTEST_FAIL returns from
        // here and gtest leaves out the test's body, but TearDown still runs, where resetting the
        // empty container does nothing.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("review"));
        harness = std::make_unique<test::VaultHarness>(client);
        member = harness->member();
        // The overrides keep this plain pointer, and the repository is passed in a shared_ptr that
        // owns nothing. The harness therefore has to outlive the container, which TearDown
        // destroys first.
        test::VaultHarness* h = harness.get();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            test::overrideSignedInMember([](Ref& ref) { return ref.watch(signedInForTest); }),
            overrideWith(vaultListProvider, [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return {}; }),
            // The harness's queue, read again on each announcement of a change.
            overrideWith(vaultOutboxProvider,
                         [h](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> {
                             (void)ref.watch(vaultOutboxRevisionProvider);
                             // Reads for the harness's member and not for signedInForTest, so
                             // switching accounts in a test does not change whose queue is read.
                             co_return co_await h->outbox().read(h->member());
                         }),
            overrideWithValue(vaultRepositoryProvider,
                              std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &h->repo())),
        });
        // The provider starts with nobody signed in, so the owner of the queued edits is set
        // before a review opens.
        container->notifier(signedInForTest).setState(member);
    }
    void TearDown() override {
        // The container goes while the harness still exists, and the events its end has queued run
        // before the remaining members are destroyed.
        container.reset();
        test::drainEvents();
    }

    // What the outbox tells the app after each change of the queue.
    void announceOutboxChange() {
        // The number has no meaning of its own. That it differs from the last one is what makes
        // the queue provider, which watches it, run again.
        auto& revision = container->notifier(vaultOutboxRevisionProvider);
        revision.setState(revision.state() + 1);
    }
    // An item of `brand` on the server whose edit on this device waits for review.
    Knife conflictedItem(const QString& brand) {
        Knife read;
        read.brand = brand;
        // The server's answer replaces the local knife, because the saved edit needs the id and
        // the updatedAt of the stored row.
        read = test::runTask(harness->repo().insert(read, GateContext{}));
        test::runTask(harness->repo().saveConflictedEditForReview(read.id, Json{{"notes", "device"}}, member,
                                                                  read.updatedAt));
        return read;
    }
    // The review, opened over a window the gallery's size.
    QWidget& openReview() {
        auto host = std::make_unique<QWidget>();
        host->resize(1280, 800);
        QWidget& window = show(std::move(host));
        // Started detached and not run to its end, so the test can go on to click inside the open
        // review.
        runDetached(showPendingVaultReview(&window, *container), QStringLiteral("test review"));
        return window;
    }
    // More than one widget may carry a key, so one visible match is enough. No match gives false,
    // which lets a test wait for something to disappear.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
    }
    // Takes the first label found, visible or not. Without one it gives an empty string, so a
    // comparison fails with a readable message.
    [[nodiscard]] QString textOf(const QString& key) const {
        const auto found = root().findChildren<QLabel*>(key);
        return found.isEmpty() ? QString() : found.front()->text();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<test::VaultHarness> harness;
    QString member;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(PendingVaultReviewE2eTest, AConflictIsAppliedAndANewPieceDiscardedEachAfterItsConfirmation) {
    const GateContext outside;
    Knife read;
    read.brand = QStringLiteral("Chris Reeve");
    read.model = QStringLiteral("Sebenza 31");
    // `read` keeps the updatedAt of this insert. The patch further down moves the server's row on,
    // so the saved edit rests on an older version than the one stored.
    read = test::runTask(harness->repo().insert(read, outside));
    // The editor met a newer row and kept its save for review; meanwhile the row changed again.
    test::runTask(harness->repo().saveConflictedEditForReview(
        read.id, Json{{"notes", "saved on the device"}, {"blade_length_mm", 88.9}}, member, read.updatedAt));
    (void)test::runTask(
        harness->repo().patchKnife(read.id, Json{{"notes", "changed elsewhere"}}, std::nullopt));
    // A new piece saved offline that never reached the server.
    harness->setOnline(false);
    Knife offline;
    offline.brand = QStringLiteral("Benchmade");
    offline.model = QStringLiteral("Bugout");
    // Offline, the insert puts the piece in the queue and still returns a knife, whose id is used
    // below to recognise the queue entry and the cached row.
    const Knife fresh = test::runTask(harness->repo().insert(offline, outside));
    harness->setOnline(true);
    // The edit was queued first and the new piece second, so they are rows 0 and 1 in the sheet.
    ASSERT_EQ(harness->queued().size(), 2U);
    // The last flush met the newer row.
    VaultOutboxFlushResult flush;
    // No flush is run here, so its result is set by hand. It names the edited item as the conflict
    // and not the new piece.
    flush.conflictIds = {read.id};
    container->notifier(vaultOutboxSyncResultProvider).setState(flush);

    QWidget& window = openReview();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditRow1")); }));
    EXPECT_EQ(textOf(QStringLiteral("pendingEditRowStatus")),
              QStringLiteral("Changed elsewhere — review both versions."));
    EXPECT_TRUE(test::renderGalleryShot(window, QStringLiteral("pending_vault_review_sheet")));

    click(QStringLiteral("pendingEditRow0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditApply")); }));
    EXPECT_EQ(textOf(QStringLiteral("pendingEditHeading")), QStringLiteral("Chris Reeve Sebenza 31"));
    EXPECT_TRUE(shown(QStringLiteral("pendingEditUseServer")));
    // An edit of an item the server has can be applied or given up for the server's version.
    // Discard belongs to a piece the server does not have, as the second half of the test shows.
    EXPECT_FALSE(shown(QStringLiteral("pendingEditDiscard")));
    // The edit touches two fields and the server's values share one key, so all the texts are
    // collected and the one for the notes is looked for among them.
    const QStringList serverValues = [&] {
        QStringList texts;
        for (QLabel* label : root().findChildren<QLabel*>(QStringLiteral("pendingEditServerValue")))
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(serverValues.contains(QStringLiteral("Server: changed elsewhere")))
        << serverValues.join(u'|').toStdString();
    EXPECT_TRUE(test::renderGalleryShot(window, QStringLiteral("pending_vault_review_dialog")));

    // "Keep reviewing" changes nothing.
    click(QStringLiteral("pendingEditApply"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogConfirm")); }));
    EXPECT_TRUE(test::renderGalleryShot(window, QStringLiteral("pending_vault_review_confirm")));
    click(QStringLiteral("dialogCancel"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("dialogConfirm")); }));
    EXPECT_EQ(harness->queued().size(), 2U);
    EXPECT_EQ(test::storedKnifeRow(*client, read.id)["notes"], "changed elsewhere");

    click(QStringLiteral("pendingEditApply"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogConfirm")); }));
    click(QStringLiteral("dialogConfirm"));
    // The dialog stays open while the action runs, so its closing is the sign that the stored row
    // can be read.
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditApply")); }));
    // The saved edit is written over the newer row: the notes go from "changed elsewhere" to
    // "saved on the device", and the length from the same edit arrives as 88.9.
    const Json stored = test::storedKnifeRow(*client, read.id);
    EXPECT_EQ(stored["notes"], "saved on the device");
    EXPECT_EQ(stored["blade_length_mm"], 88.9);
    // The cached copy has to follow the server's row, or the app would go on showing the older
    // notes from it.
    EXPECT_EQ(harness->cached(vault_rows::knifeCacheKey(read.id))["notes"], "saved on the device");
    ASSERT_EQ(harness->queued().size(), 1U);
    EXPECT_EQ(harness->queued().front().id, fresh.id);

    // The sheet has to be told that the queue is shorter. After the new read the remaining piece
    // moves from row 1 to row 0.
    announceOutboxChange();
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditRow1")); }));
    click(QStringLiteral("pendingEditRow0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditDiscard")); }));
    EXPECT_FALSE(shown(QStringLiteral("pendingEditApply")));
    EXPECT_FALSE(shown(QStringLiteral("pendingEditUseServer")));
    click(QStringLiteral("pendingEditDiscard"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogConfirm")); }));
    EXPECT_EQ(root().findChild<QPushButton*>(QStringLiteral("dialogConfirm"))->text(),
              QStringLiteral("Confirm discard"));
    click(QStringLiteral("dialogConfirm"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditDiscard")); }));
    EXPECT_TRUE(harness->queued().empty());
    // A piece that was not sent has no server row behind it, so discarding it has to remove the
    // cached one along with the queue entry.
    EXPECT_TRUE(harness->cached(vault_rows::knifeCacheKey(fresh.id)).is_null());

    announceOutboxChange();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditsEmpty")); }));
    EXPECT_EQ(textOf(QStringLiteral("pendingEditsEmpty")),
              QStringLiteral("No saved changes are waiting to sync."));
}

TEST_F(PendingVaultReviewE2eTest, AnotherAccountSignedInUnderTheReviewLeavesOnlyClosing) {
    const Knife read = conflictedItem(QStringLiteral("Hinderer"));
    QWidget& window = openReview();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditRow0")); }));
    click(QStringLiteral("pendingEditRow0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditApply")); }));

    // Changes who is signed in while the dialog is open. The queued edit still belongs to the
    // harness's member.
    container->notifier(signedInForTest).setState(QStringLiteral("00000000-0000-4000-8000-000000000000"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditApply")); }));
    EXPECT_EQ(textOf(QStringLiteral("pendingEditMessage")),
              QStringLiteral(
                  "The account changed. Close this review and sign into the account that owns the edit."));
    EXPECT_FALSE(shown(QStringLiteral("pendingEditUseServer")));
    EXPECT_FALSE(shown(QStringLiteral("pendingEditDiscard")));
    // This button and the next are there in either state, so they are checked for being enabled
    // and not for being shown. Closing stays possible because it does not touch the other
    // account's edit.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("pendingEditReviewAgain")).isEnabled());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("pendingEditKeep")).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(window, QStringLiteral("pending_vault_review_account_changed")));
    click(QStringLiteral("pendingEditKeep"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditKeep")); }));
    // Neither the switch nor closing the dialog drops the edit: it goes on waiting for its owner.
    EXPECT_EQ(harness->queued().size(), 1U);
}

TEST_F(PendingVaultReviewE2eTest, WhileAnActionRunsNothingElseCanBeDoneAndTheDialogStays) {
    const Knife read = conflictedItem(QStringLiteral("Zero Tolerance"));
    // Another job of the refresh gate holds it, so the action waits its turn.
    Completer<bool> release;
    // The job waits for `release`, so the gate stays taken until the test completes it. That holds
    // the review's action in its busy state long enough to be looked at.
    auto holding = harness->gate().run(
        [future = release.future()](GateContext) -> QCoro::Task<bool> { co_return co_await future; });
    // The task is passed as a parameter, so the coroutine's frame owns it until the job ends. A
    // capture would be gone with the temporary lambda at the end of this statement.
    runDetached(
        [](QCoro::Task<bool> job) -> QCoro::Task<void> { (void)co_await std::move(job); }(std::move(holding)),
        QStringLiteral("test gate job"));

    openReview();
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditRow0")); }));
    click(QStringLiteral("pendingEditRow0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pendingEditUseServer")); }));
    click(QStringLiteral("pendingEditUseServer"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogConfirm")); }));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("dialogConfirm")).text(),
              QStringLiteral("Discard saved edit"));
    click(QStringLiteral("dialogConfirm"));
    // The busy text appears on the apply button although the other action was chosen, so it marks
    // the dialog as a whole as busy.
    ASSERT_TRUE(waitFor([&] {
        return find<QPushButton>(QStringLiteral("pendingEditApply")).text() == QStringLiteral("Resolving…");
    }));
    for (const char* key :
         {"pendingEditKeep", "pendingEditReviewAgain", "pendingEditUseServer", "pendingEditApply"})
        EXPECT_FALSE(find<QPushButton>(QString::fromUtf8(key)).isEnabled()) << key;
    press(QStringLiteral("pendingEditScrim"), Qt::Key_Escape);
    // Nothing should change, so there is no condition to wait for. The queued events run first, so
    // that a close begun by Escape would show in the next check.
    test::drainEvents();
    EXPECT_TRUE(shown(QStringLiteral("pendingEditApply"))) << "Escape does not close a busy review";
    // The action has not had its turn at the gate, so the edit is still queued even though it was
    // confirmed.
    EXPECT_EQ(harness->queued().size(), 1U);

    // Ends the job that holds the gate, after which the waiting action gets its turn and the
    // dialog can close.
    release.complete(true);
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pendingEditApply")); }));
    EXPECT_TRUE(harness->queued().empty());
    // The item was inserted without notes and the edit would have set "device", so null shows that
    // the edit was dropped and not sent.
    EXPECT_EQ(test::storedKnifeRow(*client, read.id)["notes"], nullptr) << "the server version stays";
}

} // namespace
} // namespace dadav
