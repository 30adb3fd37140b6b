// SPDX-License-Identifier: GPL-3.0-or-later
// The studio's pieces on the fake repository: upload batches within the board's and the batch's
// limits with their summaries, names from typed text or files, batches cut short by a board switch
// or a new member; vault picks; a new photo for a piece that moved; renames, the tray cleared, and
// the snapshots whose vault piece changed or went away.
#include "core/errors/errors.h"
#include "features/live/tier_studio_test_fixture.h"
#include "testing/log_capture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::finished;
using test::runTask;
using test::startTask;
using test::tierPiece;
using test::tierRows;
using test::tierUploadUrl;
using TierStudioPieces = test::TierStudioTest;

// Drives the studio controller over the fake repository and compares up to three views after each
// step: the message or returned text, the board the controller holds, and the writes the
// repository recorded or stored. start() loads what the repository holds at that moment, so a
// board goes in before it or needs a further load(). Where a test has to act in the middle of an
// upload, it holds the upload gate or hooks duringUpload. Actions that return at once need
// settle() before their writes can be checked.
const QString kCover1 =
    QStringLiteral("https://project.example/storage/v1/object/public/knife-covers/k/1.png");
// A second address, so that a knife's present cover can differ from the one a snapshot was taken
// with.
const QString kCover2 =
    QStringLiteral("https://project.example/storage/v1/object/public/knife-covers/k/2.png");

// Orders run from 0 without gaps, so the tray's next free order equals the count. The batch test
// relies on this when it expects the last order to be pieces plus uploads minus one.
std::vector<TierItem> trayPieces(int count) {
    std::vector<TierItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back(tierPiece(QStringLiteral("p%1").arg(i), std::nullopt, i));
    return out;
}

// Each file gets a few bytes, enough to pass the size check. Tests that need an empty or oversized
// file replace the bytes afterwards.
std::vector<TierUploadFile> photos(const QStringList& names) {
    std::vector<TierUploadFile> out;
    for (const QString& name : names)
        out.push_back({name, QByteArray("photo")});
    return out;
}

// Names count from 0 and carry a hyphen and an extension, both of which the piece's name loses:
// photo-0.jpg becomes "photo 0".
std::vector<TierUploadFile> photos(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("photo-%1.jpg").arg(i);
    return photos(names);
}

// The brand is the only naming text set here, so a pick without one has to fall back to the
// untitled name. A pick without a cover cannot become a piece.
VaultPickerKnife pick(const QString& id, std::optional<QString> cover, const QString& brand = {}) {
    VaultPickerKnife k;
    k.id = id;
    k.brand = brand;
    k.coverImageUrl = std::move(cover);
    return k;
}

// Keeps the items' order, so comparing the result checks the sequence as well as the names.
QStringList namesOf(const std::vector<TierItem>& items) {
    QStringList out;
    for (const TierItem& item : items)
        out << item.name;
    return out;
}

// ---- uploads ----

TEST_F(TierStudioPieces, ABatchIsCutToTheBoardsRoomAndTwentyFourFiles) {
    // Pieces on the board beforehand, files sent, uploads expected to get through, and the message
    // expected at the end.
    struct Case {
        int pieces;
        int files;
        int uploaded;
        std::optional<QString> message;
    };
    // The expected count is the smallest of the files, 24 and the room left. With 290 pieces and
    // 30 files that is min(30, 24, 10) = 10, so 20 are skipped; an empty board takes 24 and skips
    // 6. Exactly 24 files give no message, and a full board refuses before anything is uploaded.
    const Case cases[] = {
        {290, 30, 10,
         QStringLiteral("Added 10. 20 more were skipped: a board holds 300 pieces and one batch 24 photos.")},
        {0, 30, 24,
         QStringLiteral("Added 24. 6 more were skipped: a board holds 300 pieces and one batch 24 photos.")},
        {0, 24, 24, std::nullopt},
        {300, 1, 0, kTierUploadFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces);
        // A fresh repository for each case keeps upload counts and stored boards apart; start()
        // then builds a new controller over it.
        repo = std::make_shared<test::FakeTierRepository>();
        repo->addBoard(QStringLiteral("A"), tierRows(3), trayPieces(c.pieces));
        start();
        runTask(studio->uploadPieces(photos(c.files), QString()));
        EXPECT_EQ(studio->message(), c.message);
        EXPECT_FALSE(studio->uploading());
        // Files beyond the limit must not be uploaded at all, not merely left off the board.
        EXPECT_EQ(static_cast<int>(repo->uploadSizes.size()), c.uploaded);
        ASSERT_EQ(static_cast<int>(board().items.size()), c.pieces + c.uploaded);
        EXPECT_EQ(static_cast<int>(repo->stored(board().id).items.size()), c.pieces + c.uploaded);
        if (c.uploaded > 0) {
            // In file order, each at the tray's end.
            const TierItem& last = board().items.back();
            // Names count from 0 and upload addresses from 1, so after ten uploads the last piece
            // is "photo 9" with the tenth address.
            EXPECT_EQ(last.name, QStringLiteral("photo %1").arg(c.uploaded - 1));
            EXPECT_EQ(last.imageUrl, tierUploadUrl(c.uploaded));
            EXPECT_EQ(last.tier, std::nullopt);
            // With 290 pieces holding orders 0 to 289, ten uploads take 290 to 299.
            EXPECT_EQ(last.order, c.pieces + c.uploaded - 1);
            EXPECT_EQ(last.knifeId, QString());
        }
    }
}

TEST_F(TierStudioPieces, AnUploadNeedsABoardAndAMember) {
    start();
    runTask(studio->uploadPieces(photos(1), QString()));
    EXPECT_EQ(studio->message(), kTierUploadNoBoard);

    repo->addBoard(QStringLiteral("A"), tierRows(3));
    // The board was added after start(), so the controller learns of it only through another load.
    runTask(studio->load());
    // The board stays loaded while the viewer goes, so the refusal that follows comes from the
    // member check and not from the board check.
    repo->viewer.reset();
    runTask(studio->uploadPieces(photos(1), QString()));
    EXPECT_EQ(studio->message(), kTierUploadSignIn);
    EXPECT_TRUE(repo->uploadSizes.empty());
}

TEST_F(TierStudioPieces, SkippedFilesAreNamedWithoutTheirFolders) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    std::vector<TierUploadFile> three =
        photos({QStringLiteral("/home/ava/Pictures/first_pick.jpg"),
                QStringLiteral("C:\\Users\\ava\\big.jpg"), QStringLiteral("D:\\shots\\edge-case.png")});
    // 30 MiB is above the limit, so this file is left out while the ones before and after it still
    // go through.
    three[1].bytes = QByteArray(30 * 1024 * 1024, 'x');
    three[2].bytes = QByteArray(kTierUploadMaxBytes, 'x'); // exactly 25 MiB is allowed
    runTask(studio->uploadPieces(std::move(three), QString()));
    // Only the last part of the path is shown, for backslashes as well as slashes, which keeps the
    // member's folder names out of a message that may be seen on screen.
    EXPECT_EQ(studio->message(), QStringLiteral("Added 2 of 3. Skipped: big.jpg (over 25 MB)."));
    EXPECT_EQ(namesOf(board().items),
              (QStringList{QStringLiteral("first pick"), QStringLiteral("edge case")}));

    // Five skipped: the first three named, the others counted.
    std::vector<TierUploadFile> six =
        photos({QStringLiteral("empty.jpg"), QStringLiteral("refused.jpg"), QStringLiteral("failed.jpg"),
                QStringLiteral("huge.jpg"), QStringLiteral("good.jpg"), QStringLiteral("blank.jpg")});
    six[0].bytes.clear();
    // One byte above the limit, the counterpart of the file of exactly the limit in the first
    // batch.
    six[3].bytes = QByteArray(kTierUploadMaxBytes + 1, 'x');
    six[5].bytes.clear();
    // Failures are used up in upload order. empty.jpg and huge.jpg are never sent, so the first
    // failure meets refused.jpg, the second failed.jpg, and good.jpg finds none left.
    repo->uploadFailures = {
        std::make_exception_ptr(StateError(QStringLiteral("This image could not be read."))),
        std::make_exception_ptr(std::runtime_error("storage down"))};
    test::LogCapture log(QStringLiteral("dadav.ui"));
    runTask(studio->uploadPieces(std::move(six), QString()));
    // The text of a StateError is meant for the member and appears in brackets. Any other
    // exception leaves the file name alone here, and its text goes to the log, as the next check
    // shows.
    EXPECT_EQ(studio->message(), QStringLiteral("Added 1 of 6. Skipped: empty.jpg (over 25 MB), refused.jpg "
                                                "(This image could not be read.), failed.jpg and 2 more."));
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("Tier piece upload failed: storage down")));
    // Two pieces from the first batch and good.jpg from the second.
    EXPECT_EQ(board().items.size(), 3u);
}

TEST_F(TierStudioPieces, ATypedNameNamesOnlyABatchOfOne) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    // The typed name replaces the file's name and loses its outer blanks.
    runTask(
        studio->uploadPieces(photos({QStringLiteral("IMG_0001.jpg")}), QStringLiteral("  Spyderco PM2  ")));
    // 70 characters are cut to the 60 a piece's name may have.
    runTask(studio->uploadPieces(photos({QStringLiteral("IMG_0002.jpg")}), QString(70, u'n')));
    // A name of blanks counts as none, so the file's name is used, with its underscore turned into
    // a space.
    runTask(studio->uploadPieces(photos({QStringLiteral("IMG_0003.jpg")}), QStringLiteral("   ")));
    // With two files the typed name is ignored, since it would give both pieces the same name.
    runTask(studio->uploadPieces(photos({QStringLiteral("my_best-knife.png"), QStringLiteral("other.png")}),
                                 QStringLiteral("Typed")));
    EXPECT_EQ(namesOf(board().items),
              (QStringList{QStringLiteral("Spyderco PM2"), QString(60, u'n'), QStringLiteral("IMG 0003"),
                           QStringLiteral("my best knife"), QStringLiteral("other")}));
}

TEST_F(TierStudioPieces, ABoardSwitchEndsTheBatchAndEachPieceIsWrittenBeforeTheNextUpload) {
    // The board added last is the one start() opens, so the batch begins on "First" and "Other" is
    // the one to switch to.
    const TierListRow other = repo->addBoard(QStringLiteral("Other"), tierRows(3));
    const TierListRow first = repo->addBoard(QStringLiteral("First"), tierRows(3));
    start();
    // Each upload now waits at the gate, and each complete() lets one through, which makes the
    // state between two uploads visible.
    repo->holdUploads = true;
    auto uploading = startTask(finished(studio->uploadPieces(
        photos({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}), QString())));
    settle();
    EXPECT_TRUE(studio->uploading());
    repo->uploadGate.complete(true);
    settle();
    EXPECT_EQ(repo->updates.size(), 1u); // the first piece is stored before the second is sent
    // The second entry is b.jpg, which has been sent and is waiting at the gate.
    EXPECT_EQ(repo->uploadSizes.size(), 2u);

    // b.jpg is still on its way here. Its upload finishes, but its piece must land neither on the
    // board it left nor on the new one.
    studio->switchTo(other.id);
    repo->uploadGate.complete(true);
    settle();
    ASSERT_TRUE(uploading->has_value());
    EXPECT_EQ(repo->uploadSizes.size(), 2u); // c.jpg is never tried
    // b.jpg is named because it was tried. c.jpg shows only in the total of three.
    EXPECT_EQ(studio->message(), QStringLiteral("Added 1 of 3. Skipped: b.jpg."));
    EXPECT_EQ(namesOf(repo->stored(first.id).items), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(board().items.empty());
    EXPECT_FALSE(studio->uploading());
}

TEST_F(TierStudioPieces, AnotherMemberDuringABatchDropsItWithoutASummary) {
    repo->addBoard(QStringLiteral("A"), tierRows(3));
    start();
    // The member changes while the first photo is on its way, so the controller finds out only
    // when the upload returns. The rest of the batch belongs to somebody else's session and must
    // leave no message, piece or write.
    repo->duringUpload = [this] { repo->viewer = QStringLiteral("member-2"); };
    runTask(studio->uploadPieces(photos(2), QString()));
    EXPECT_EQ(studio->message(), std::nullopt);
    EXPECT_FALSE(studio->uploading());
    EXPECT_TRUE(repo->updates.empty());
    EXPECT_TRUE(board().items.empty());
}

// ---- vault picks ----

TEST_F(TierStudioPieces, VaultPicksJoinTheTrayOnceAndWithinTheLimit) {
    repo->knives.insert(QStringLiteral("k1"), {QStringLiteral("k1"), kCover1, {}, false, {}});
    // k1 is already on the board, in a row and not in the tray. The tray's only piece has order 4,
    // so orders taken from the highest one differ from orders taken from the number of pieces.
    repo->addBoard(QStringLiteral("A"), tierRows(3),
                   {tierPiece(QStringLiteral("a"), 0, 0, QStringLiteral("k1")),
                    tierPiece(QStringLiteral("t"), std::nullopt, 4)});
    start();
    // A knife counts as present wherever its piece stands, so the one in row 0 is not added to the
    // tray again.
    EXPECT_EQ(studio->addFromVault({pick(QStringLiteral("k1"), kCover1)}), kTierPicksPresent);
    // Without a cover there is nothing to show, and a pick list that yields no new piece gets the
    // same answer.
    EXPECT_EQ(studio->addFromVault({pick(QStringLiteral("k3"), std::nullopt)}), kTierPicksPresent);
    EXPECT_TRUE(repo->updates.empty());

    // A mixed list succeeds as long as something can be added: k1 is a duplicate and k3 has no
    // cover, so both are passed over without a message, and k2 and k4 join.
    EXPECT_EQ(
        studio->addFromVault({pick(QStringLiteral("k1"), kCover1), pick(QStringLiteral("k2"), kCover2, {}),
                              pick(QStringLiteral("k3"), std::nullopt),
                              pick(QStringLiteral("k4"), kCover1, QStringLiteral("Benchmade"))}),
        std::nullopt);
    settle();
    const std::vector<TierItem>& items = board().items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].knifeId, QStringLiteral("k2"));
    // k2 came with no brand.
    EXPECT_EQ(items[2].name, QStringLiteral("Untitled item"));
    EXPECT_EQ(items[3].name, QStringLiteral("Benchmade"));
    EXPECT_EQ(items[3].tier, std::nullopt);
    // Written from the tray's end upwards.
    ASSERT_EQ(repo->updates.size(), 1u);
    const Json& written = repo->updates.back().changes["items"];
    // The tray ended at order 4, so the two new pieces take 5 and 6.
    EXPECT_EQ(written[2]["order"], 5);
    EXPECT_EQ(written[3]["order"], 6);
    EXPECT_EQ(repo->stored(board().id).items.size(), 4u);
    // Every pick counts as present until the next reconciliation, also the one left out.
    EXPECT_TRUE(studio->unavailableKnifeIds().empty());
    EXPECT_TRUE(studio->currentKnives(board().id)->contains(QStringLiteral("k3")));
}

TEST_F(TierStudioPieces, TooManyPicksAddNothing) {
    // 295 pieces leave room for 5. Unlike an upload batch, a list of picks that is too long is
    // refused whole, so the member decides which ones to keep.
    repo->addBoard(QStringLiteral("A"), tierRows(3), trayPieces(295));
    start();
    std::vector<VaultPickerKnife> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(pick(QStringLiteral("k%1").arg(i), kCover1));
    EXPECT_EQ(studio->addFromVault(ten), QStringLiteral("A board holds 300 pieces. Choose 5 or fewer."));
    settle();
    EXPECT_EQ(board().items.size(), 295u);
    EXPECT_TRUE(repo->updates.empty());

    // No board has this id, so the studio is left without an active one.
    studio->switchTo(QStringLiteral("gone"));
    EXPECT_EQ(studio->addFromVault(ten), kTierPicksNoBoard);
}

// ---- photos, names and the tray ----

TEST_F(TierStudioPieces, ANewPhotoLandsOnThePieceWhereverItMovedMeanwhile) {
    repo->knives.insert(QStringLiteral("k1"), {QStringLiteral("k1"), kCover1, {}, false, {}});
    repo->addBoard(QStringLiteral("A"), tierRows(3),
                   {tierPiece(QStringLiteral("a"), std::nullopt, 0, QStringLiteral("k1")),
                    tierPiece(QStringLiteral("b"), std::nullopt, 1)});
    start();
    // Holds the photo's upload so that the piece can be moved before the new address arrives.
    repo->holdUploads = true;
    auto replacing = startTask(finished(studio->replacePieceImage(QStringLiteral("a"), QByteArray("new"))));
    settle();
    EXPECT_TRUE(studio->uploading());
    // The move completes while the upload is still waiting, so an upload does not hold up the
    // write chain.
    runTask(studio->place(QStringLiteral("a"), 2, 0));
    repo->uploadGate.complete(true);
    settle();
    ASSERT_TRUE(replacing->has_value());
    EXPECT_FALSE(studio->uploading());
    const TierItem& a = board().items[0];
    // The row comes from the move and the address from the upload. Writing back the piece as it
    // was when the upload began would lose the row.
    EXPECT_EQ(a.tier, 2);
    EXPECT_EQ(a.imageUrl, tierUploadUrl(1));
    // A new photo does not cut the link to the vault knife, which is why the piece can be reported
    // as stale below.
    EXPECT_EQ(a.knifeId, QStringLiteral("k1"));
    EXPECT_EQ(repo->stored(board().id).items[0].imageUrl, tierUploadUrl(1));
    // The snapshot no longer shows its vault cover.
    ASSERT_EQ(studio->stalePhotoItems().size(), 1u);
    EXPECT_EQ(studio->stalePhotoItems()[0].id, QStringLiteral("a"));

    // A piece removed during the upload stays removed.
    repo->holdUploads = false;
    // Runs inside the upload, so by the time the address arrives no piece has this id and nothing
    // may be added back.
    repo->duringUpload = [this] { studio->removePiece(QStringLiteral("b")); };
    runTask(studio->replacePieceImage(QStringLiteral("b"), QByteArray("new")));
    settle();
    EXPECT_EQ(board().items.size(), 1u);
}

TEST_F(TierStudioPieces, AFailedPhotoSaysWhy) {
    repo->addBoard(QStringLiteral("A"), tierRows(3), {tierPiece(QStringLiteral("a"), std::nullopt, 0)});
    start();
    struct Case {
        std::exception_ptr failure;
        QString message;
    };
    // A StateError's text reaches the member word for word. The other exception gives the general
    // message, so "storage down" is not shown.
    const Case cases[] = {
        {std::make_exception_ptr(StateError(QStringLiteral("This image cannot be shared on stream."))),
         QStringLiteral("This image cannot be shared on stream.")},
        {std::make_exception_ptr(std::runtime_error("storage down")), kTierPhotoNotSaved},
    };
    for (const Case& c : cases) {
        // One failure for each round, used up by the single upload that follows.
        repo->uploadFailures = {c.failure};
        runTask(studio->replacePieceImage(QStringLiteral("a"), QByteArray("new")));
        EXPECT_EQ(studio->message(), c.message);
        EXPECT_FALSE(studio->uploading());
        // The piece keeps its old photo, so there is nothing to write.
        EXPECT_TRUE(repo->updates.empty());
    }
}

TEST_F(TierStudioPieces, RenamingAndClearingTheTray) {
    repo->addBoard(QStringLiteral("A"), tierRows(3),
                   {tierPiece(QStringLiteral("a"), 0, 0), tierPiece(QStringLiteral("t"), std::nullopt, 0)});
    start();
    // A blank name is ignored: the old one stays and nothing is written.
    studio->renameItem(QStringLiteral("a"), QStringLiteral("   "));
    settle();
    EXPECT_TRUE(repo->updates.empty());
    // Blanks are trimmed before the cut to 60. In the other order only 58 of the x characters
    // would remain.
    studio->renameItem(QStringLiteral("a"), QStringLiteral("  ") + QString(70, u'x'));
    settle();
    EXPECT_EQ(board().items[0].name, QString(60, u'x'));
    ASSERT_EQ(repo->updates.size(), 1u);

    studio->clearTray();
    settle();
    EXPECT_EQ(namesOf(board().items), QStringList{QString(60, u'x')});
    studio->clearTray(); // already empty: written all the same
    settle();
    // One write from the rename and one from each of the two clearings.
    ASSERT_EQ(repo->updates.size(), 3u);
    // The piece in a row is kept; clearing takes only those without a tier.
    EXPECT_EQ(repo->updates.back().changes["items"].size(), 1u);
}

// ---- vault snapshots ----

TEST_F(TierStudioPieces, SnapshotsOfChangedOrMissingVaultPieces) {
    const QString sold = QStringLiteral("2026-01-02T00:00:00Z");
    // "same" has the cover the snapshots were taken with and "newcover" differs only in its cover.
    // The sold, archived and deleted knives also have a different cover, so the test shows that an
    // unavailable knife is not offered as a stale photo too.
    repo->knives = {
        {QStringLiteral("same"), {QStringLiteral("same"), kCover1, {}, false, {}}},
        {QStringLiteral("newcover"), {QStringLiteral("newcover"), kCover2, {}, false, {}}},
        {QStringLiteral("sold"), {QStringLiteral("sold"), kCover2, {}, false, sold}},
        {QStringLiteral("archived"), {QStringLiteral("archived"), kCover2, {}, true, {}}},
        {QStringLiteral("deleted"), {QStringLiteral("deleted"), kCover2, sold, false, {}}},
    };
    // Piece id, name and knife id are all the same text, so the checks below can name a piece by
    // its knife. Every snapshot starts with the first cover.
    auto snapshot = [](const QString& knifeId, int order) {
        return TierItem{knifeId, knifeId, kCover1, knifeId, std::nullopt, order};
    };
    repo->addBoard(QStringLiteral("A"), tierRows(3),
                   {snapshot(QStringLiteral("same"), 0), snapshot(QStringLiteral("newcover"), 1),
                    snapshot(QStringLiteral("sold"), 2), snapshot(QStringLiteral("archived"), 3),
                    snapshot(QStringLiteral("deleted"), 4), snapshot(QStringLiteral("missing"), 5),
                    tierPiece(QStringLiteral("uploaded"), std::nullopt, 6)});
    start();
    ASSERT_EQ(studio->stalePhotoItems().size(), 1u);
    EXPECT_EQ(studio->stalePhotoItems()[0].id, QStringLiteral("newcover"));
    // "missing" has no vault entry at all and counts like a sold one. The uploaded piece has no
    // knife, so it appears in neither list.
    EXPECT_EQ(studio->unavailableKnifeIds(),
              (std::set<QString>{QStringLiteral("sold"), QStringLiteral("archived"),
                                 QStringLiteral("deleted"), QStringLiteral("missing")}));

    studio->refreshPhotos();
    settle();
    EXPECT_TRUE(studio->stalePhotoItems().empty());
    EXPECT_EQ(board().items[1].imageUrl, kCover2);
    // An uploaded photo has no vault cover to follow and stays as it was.
    EXPECT_EQ(board().items[6].imageUrl,
              test::tierPiece(QStringLiteral("uploaded"), std::nullopt, 6).imageUrl);
    ASSERT_EQ(repo->updates.size(), 1u);
}

} // namespace
} // namespace dadav
