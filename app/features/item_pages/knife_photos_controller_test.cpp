// SPDX-License-Identifier: GPL-3.0-or-later
// The photo page's rules and flows over recorded services: what the page shows for its rows, the
// batch (kept, transcoded, skipped, overflow, progress, summary), the picker's cap, the cover
// writes and their patch, failures and the busy refusal.
#include "features/item_pages/knife_photos_controller.h"

#include "core/async/future.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "testing/fake_file_dialogs.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// One recorded upload, filled by both the gallery service and the cover service, so a count of
// `uploads` covers the two together.
struct Upload {
    QString id;
    QByteArray bytes;
    QString type;
    QString ext;
    int sort = 0;
};

// The second argument is the value that the view compares with the cover: a row made with "c" is
// marked when the cover is "c".
KnifePhoto kpRow(const QString& id, const QString& path) {
    return KnifePhoto{id, path};
}

// Runs a real controller over services that record their calls instead of reaching a backend. The
// lambdas capture `this` and write to the members below, so a test sets `gate`, `failUpdate` or
// `failingSorts` first, runs a flow, then reads the recordings.
class KnifePhotosControllerTest : public ::testing::Test {
protected:
    KnifePhotosControllerTest() {
        KnifePhotosServices s;
        s.addPhoto = [this](QString id, QByteArray bytes, QString type, QString ext,
                            int sort) -> QCoro::Task<void> {
            labels.push_back(controller->progressLabel().value_or(u"<none>"_s));
            uploads.push_back({id, bytes, type, ext, sort});
            // The upload is already recorded when it waits here, so a test can see that it began
            // and then act while the controller is still busy.
            if (gate)
                co_await gate->future();
            // Thrown after the recording, so `uploads` counts attempts and not successes: a batch
            // of two with one failing sort still records two.
            if (failingSorts.contains(sort))
                throw StorageException(u"The resource already exists"_s, 409);
        };
        s.deletePhoto = [this](QString id) -> QCoro::Task<void> {
            deleted << id;
            co_return;
        };
        s.uploadCoverBytes = [this](QString id, QByteArray bytes, QString type,
                                    QString ext) -> QCoro::Task<QString> {
            // A cover has no place in the gallery order; -1 tells it apart from gallery uploads,
            // whose sort starts at the number of stored photos.
            uploads.push_back({id, bytes, type, ext, -1});
            // The extension goes into the returned address, so the later patch shows which format
            // was uploaded: "jpg" gives an address ending in cover.jpg.
            co_return u"https://cdn.example/cover."_s + ext;
        };
        s.update = [this](QString id, Json patch) -> QCoro::Task<void> {
            // Recorded before the possible throw, so a refused update still adds an entry.
            patches.push_back({id, patch});
            if (failUpdate)
                throw PostgrestException(u"permission denied"_s, u"42501"_s);
            co_return;
        };
        s.transcode = [this](QByteArray bytes) -> QCoro::Task<std::optional<QByteArray>> {
            // Four bytes are enough to tell the inputs apart without keeping copies of
            // multi-megabyte images. Inputs that fail below are recorded too.
            transcoded << bytes.left(4);
            if (bytes.startsWith("BAD"))
                co_return std::nullopt;
            // One byte over the inclusive cap, 8,388,609 bytes, is the smallest result that must
            // still be refused after transcoding.
            if (bytes.startsWith("HUGE"))
                co_return QByteArray(int(kGalleryUnchangedCap) + 1, 'j');
            co_return QByteArray("JPEG");
        };
        // Keeps the flag of each call: false after gallery changes, true after a cover change,
        // which also refreshes the collection list.
        s.invalidate = [this](bool includeVault) { invalidations.push_back(includeVault); };
        s.snack = [this](QString text, std::chrono::milliseconds) { snacks << text; };
        s.dialogs = dialogs;
        controller = std::make_unique<KnifePhotosController>(u"k1"_s, std::move(s));
    }

    // The file is closed when the function returns, which flushes the bytes to disk before a
    // caller hands the path to the picker. The temporary directory removes it with the fixture.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::unique_ptr<KnifePhotosController> controller;
    std::vector<Upload> uploads;
    std::vector<QString> labels;
    QStringList deleted;
    std::vector<std::pair<QString, Json>> patches;
    QList<QByteArray> transcoded;
    std::vector<bool> invalidations;
    QStringList snacks;
    // Empty by default, so uploads finish at once; a test that needs a pending upload must emplace
    // it before starting the flow.
    std::optional<Completer<void>> gate;
    bool failUpdate = false;
    QSet<int> failingSorts;
    QTemporaryDir dir;
};

TEST(KnifePhotosView, ShowsCountsTilesAndTheDropLine) {
    const std::vector<KnifePhoto> five = {kpRow(u"1"_s, u"a"_s), kpRow(u"2"_s, u"b"_s), kpRow(u"3"_s, u"c"_s),
                                          kpRow(u"4"_s, u"d"_s), kpRow(u"5"_s, u"e"_s)};
    const KnifePhotosView full = knifePhotosView(five, u"c"_s, true, false, std::nullopt);
    EXPECT_EQ(full.caption, u"GALLERY \u00B7 5/5"_s);
    EXPECT_EQ(full.addLabel, u"Limit reached"_s);
    EXPECT_FALSE(full.addEnabled);
    EXPECT_FALSE(full.dropEnabled);
    EXPECT_EQ(full.dropHint, u"Gallery full \u00B7 5 photos maximum"_s);
    ASSERT_EQ(full.tiles.size(), 5u);
    EXPECT_FALSE(full.standaloneCover);
    EXPECT_TRUE(full.tiles[2].isCover) << "a gallery photo equal to the cover is marked in place";
    EXPECT_FALSE(full.tiles[0].isCover);

    const std::vector<KnifePhoto> three(five.begin(), five.begin() + 3);
    // The cover matches none of the three rows, so it gets its own tile in front: 3 + 1 = 4 tiles.
    // The room left is counted from rows and not tiles, hence 5 - 3 = 2.
    const KnifePhotosView standalone = knifePhotosView(three, u"https://x/cover.jpg"_s, true, false, {});
    ASSERT_EQ(standalone.tiles.size(), 4u);
    EXPECT_TRUE(standalone.standaloneCover);
    EXPECT_TRUE(standalone.tiles[0].isCover);
    EXPECT_FALSE(standalone.tiles[0].photo.has_value());
    EXPECT_EQ(standalone.dropHint, u"Drop up to 2 gallery photos here"_s);
    EXPECT_EQ(standalone.dropMax, 2);
    EXPECT_EQ(standalone.addLabel, u"Add photos"_s);

    // While busy, a given progress label becomes the button text; without one the general
    // uploading text is used.
    const KnifePhotosView busy = knifePhotosView(three, {}, true, true, u"Uploading 1 of 2\u2026"_s);
    EXPECT_EQ(busy.addLabel, u"Uploading 1 of 2\u2026"_s);
    EXPECT_EQ(busy.dropHint, u"Photo upload in progress"_s);
    EXPECT_EQ(knifePhotosView(three, {}, true, true, {}).addLabel, u"Uploading\u2026"_s);
    EXPECT_FALSE(busy.tiles[0].enabled);

    const KnifePhotosView offline = knifePhotosView(three, {}, false, false, {});
    EXPECT_EQ(offline.dropHint, u"Connect to upload gallery photos"_s);
    EXPECT_FALSE(offline.addEnabled);
    EXPECT_FALSE(offline.tiles[0].enabled);
    EXPECT_TRUE(knifePhotosView({}, u""_s, true, false, {}).tiles.empty()) << "an empty cover is no tile";
}

TEST(KnifePhotosRules, CoverAddressesAndPatches) {
    struct Case {
        QString text;
        std::optional<QString> accepted;
    };
    const std::vector<Case> cases = {
        {u"  https://img.example/a.jpg  "_s, u"https://img.example/a.jpg"_s},
        {u"http://img.example/a.jpg"_s, u"http://img.example/a.jpg"_s},
        {u"ftp://img.example/a.jpg"_s, std::nullopt},
        {u"javascript:alert(1)"_s, std::nullopt},
        {u"https://"_s, std::nullopt},
        {u"file:///etc/passwd"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptedCoverUrl(c.text), c.accepted) << c.text.toStdString();

    EXPECT_EQ(coverPatch(u"b"_s, u"a"_s), (Json{{"cover_image_url", "b"}, {"cover_image_shareable", false}}));
    // No current cover counts as a different picture, so the sharing permission is reset here as
    // well.
    EXPECT_EQ(coverPatch(u"b"_s, std::nullopt),
              (Json{{"cover_image_url", "b"}, {"cover_image_shareable", false}}));
    // With an unchanged address the patch omits the sharing field, so the update leaves the stored
    // permission alone.
    EXPECT_EQ(coverPatch(u"a"_s, u"a"_s), (Json{{"cover_image_url", "a"}})) << "the same picture keeps it";

    EXPECT_EQ(photoContentType(u"png"_s), u"image/png"_s);
    EXPECT_EQ(photoContentType(u"jpg"_s), u"image/jpeg"_s);
    EXPECT_EQ(photoContentType(u"bmp"_s), u"image/bmp"_s);
    // The arguments are failed, not an image, unreadable and overflow, and the sentences follow
    // that order. A zero count leaves its sentence out, so four zeros give an empty text.
    EXPECT_EQ(photoBatchSummary(1, 2, 1, 3),
              u"1 failed to upload. 2 skipped \u2014 not an image. 1 skipped \u2014 we couldn't read "
              u"them; export as JPEG. 3 didn't fit the 5-photo limit."_s);
    EXPECT_TRUE(photoBatchSummary(0, 0, 0, 0).isEmpty());
}

TEST_F(KnifePhotosControllerTest, BatchKeepsTranscodesSkipsAndSummarises) {
    // Exactly at the cap, which is inclusive, so this image must pass without transcoding.
    const QByteArray eightMiB(int(kGalleryUnchangedCap), 'p');
    std::vector<DesktopFileBytes> files = {
        {u"front.JPEG"_s, "jpeg-bytes"},
        {u"scan.tiff"_s, "tiff"},
        {u"noextension"_s, "raw"},
        {u"exact.png"_s, eightMiB},
        {u"large.png"_s, QByteArray("BIG") + eightMiB},
        {u"phone.heic"_s, "BAD-heic"},
        {u"late.jpg"_s, "late"},
    };
    // 1 photo stored: room for 4, so the last 3 are overflow.
    runTask(controller->addPhotoData(1, files));
    // The batch is cut to the free room before files are judged: the first four are taken, and the
    // TIFF and the nameless format use up two of those places. That leaves two uploads, even
    // though late.jpg would have been valid.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].ext, u"jpg"_s);
    EXPECT_EQ(uploads[0].type, u"image/jpeg"_s);
    EXPECT_EQ(uploads[0].sort, 1);
    EXPECT_EQ(uploads[1].ext, u"png"_s) << "an 8 MiB PNG is stored unchanged";
    EXPECT_EQ(uploads[1].bytes.size(), eightMiB.size());
    // Sorts continue from the one stored photo and advance only for kept files, so the two skipped
    // files between the uploads leave no gap.
    EXPECT_EQ(uploads[1].sort, 2);
    // Both files that would need transcoding, large.png and phone.heic, fell into the overflow and
    // were never judged.
    EXPECT_TRUE(transcoded.isEmpty());
    // The total counts the files kept for upload, two, and not the seven given.
    EXPECT_EQ(labels, (std::vector<QString>{u"Uploading 1 of 2\u2026"_s, u"Uploading 2 of 2\u2026"_s}));
    EXPECT_EQ(invalidations, std::vector<bool>{false});
    EXPECT_EQ(snacks, QStringList{u"2 skipped \u2014 not an image. 3 didn't fit the 5-photo limit."_s});
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(controller->progressLabel());
}

TEST_F(KnifePhotosControllerTest, BatchTranscodesLargeAndOddFormatsAndCountsFailures) {
    // 9,000,000 bytes is above the cap of 8,388,608, so even a PNG has to be transcoded.
    const QByteArray nine(9'000'000, 'p');
    std::vector<DesktopFileBytes> files = {
        {u"big.png"_s, nine},
        {u"old.bmp"_s, "bmp"},    // transcodes fine, then its upload fails
        {u"huge.heic"_s, "HUGE"}, // its JPEG is still above 8 MiB
        {u"broken.heif"_s, "BAD"},
    };
    // Sort 1 belongs to old.bmp, the second kept file of a batch that starts from an empty
    // gallery.
    failingSorts = {1};
    runTask(controller->addPhotoData(0, files));
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].ext, u"jpg"_s);
    EXPECT_EQ(uploads[0].type, u"image/jpeg"_s);
    EXPECT_EQ(uploads[0].bytes, QByteArray("JPEG"));
    // All four went through the transcoder: big.png for its size, the others for their format,
    // however small they are.
    EXPECT_EQ(transcoded.size(), 4);
    EXPECT_EQ(uploads[1].sort, 1);
    // A JPEG that is still too large counts as unreadable, so huge.heic and broken.heif make up
    // the two skipped.
    EXPECT_EQ(snacks,
              QStringList{u"1 failed to upload. 2 skipped \u2014 we couldn't read them; export as JPEG."_s});
    EXPECT_EQ(invalidations, std::vector<bool>{false});
}

TEST_F(KnifePhotosControllerTest, BatchWithNothingKeptSaysWhy) {
    struct Case {
        std::vector<DesktopFileBytes> files;
        QString snack;
    };
    // When no file is kept, one message replaces the counted summary. A single unreadable image is
    // enough to choose the unreadable text over the one for no images.
    const std::vector<Case> cases = {
        {{{u"a.tiff"_s, "x"}, {u"b"_s, "y"}}, photos_text::kBatchNoImages},
        {{{u"a.tiff"_s, "x"}, {u"b.heic"_s, "BAD"}}, photos_text::kBatchUnreadable},
    };
    for (const Case& c : cases) {
        snacks.clear();
        runTask(controller->addPhotoData(2, c.files));
        EXPECT_TRUE(uploads.empty());
        EXPECT_EQ(snacks, QStringList{c.snack});
        EXPECT_FALSE(controller->busy());
    }
    runTask(controller->addPhotoData(5, {{u"a.jpg"_s, "x"}}));
    EXPECT_TRUE(uploads.empty()) << "a full gallery takes nothing";
}

TEST_F(KnifePhotosControllerTest, ASecondActionDuringAWriteDoesNothing) {
    gate.emplace();
    // Started without waiting for its end, because the gate that lets it finish is opened only
    // further down in this test.
    auto first = test::detail::drive(controller->addPhotoData(0, {{u"a.jpg"_s, "a"}}),
                                     std::make_shared<test::detail::TaskOutcome<void>>());
    test::drainEvents();
    ASSERT_TRUE(controller->busy());
    EXPECT_EQ(labels, std::vector<QString>{u"<none>"_s}) << "one file shows no count";
    // Refused calls return at once instead of queueing, so b.jpg is not uploaded later when the
    // first batch ends.
    runTask(controller->addPhotoData(1, {{u"b.jpg"_s, "b"}}));
    runTask(controller->removePhoto(kpRow(u"p1"_s, u"a"_s)));
    runTask(controller->pasteCover(u"https://x/y.jpg"_s, std::nullopt));
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_TRUE(patches.empty());
    // Resumes the waiting upload; the events must then be drained for the batch to finish and
    // release the busy state.
    gate->complete();
    test::drainEvents();
    EXPECT_FALSE(controller->busy());
}

TEST_F(KnifePhotosControllerTest, PickerReadsUpToFiveFilesAndReportsItsFailures) {
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six << write(u"p%1.jpg"_s.arg(i), "jpg");
    auto picking = controller->pickPhotos(0);
    auto out = std::make_shared<test::detail::TaskOutcome<void>>();
    (void)test::detail::drive(std::move(picking), out);
    test::drainEvents();
    ASSERT_EQ(dialogs->requests().size(), 1u);
    EXPECT_TRUE(dialogs->requests()[0].multiple);
    EXPECT_EQ(dialogs->requests()[0].extensions, kGalleryExtensions);
    dialogs->answer(six);
    // File reads finish through the event loop, so the test keeps it turning until the flow is
    // done, for at most five seconds.
    ASSERT_TRUE(test::processEventsUntil([&] { return out->done; }, std::chrono::seconds(5)));
    EXPECT_TRUE(uploads.empty());
    // Six picked files are refused as a whole, unlike `addPhotoData`, which uploads what fits and
    // reports the rest as overflow.
    EXPECT_EQ(snacks, QStringList{u"Could not open the picker: Choose up to 5 photos at a time."_s});

    snacks.clear();
    // A file of zero bytes counts as a failed read, and it takes the valid file picked with it
    // down too.
    const QString empty = write(u"empty.png"_s, {});
    auto second = std::make_shared<test::detail::TaskOutcome<void>>();
    (void)test::detail::drive(controller->pickPhotos(0), second);
    test::drainEvents();
    dialogs->answer({six[0], empty});
    ASSERT_TRUE(test::processEventsUntil([&] { return second->done; }, std::chrono::seconds(5)));
    EXPECT_TRUE(uploads.empty()) << "one unreadable file fails the pick";
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks[0].startsWith(u"Could not open the picker: "_s)) << snacks[0].toStdString();

    snacks.clear();
    auto third = std::make_shared<test::detail::TaskOutcome<void>>();
    (void)test::detail::drive(controller->pickPhotos(0), third);
    test::drainEvents();
    dialogs->answer({six[0], six[1]});
    ASSERT_TRUE(test::processEventsUntil([&] { return third->done; }, std::chrono::seconds(5)));
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].bytes, QByteArray("jpg"));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(KnifePhotosControllerTest, CoverWritesAndTheirFailures) {
    runTask(controller->setCover(kpRow(u"p2"_s, u"https://x/p2.jpg"_s), u"https://x/p1.jpg"_s));
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].second,
              (Json{{"cover_image_url", "https://x/p2.jpg"}, {"cover_image_shareable", false}}));
    EXPECT_EQ(invalidations, std::vector<bool>{true});

    // HEIC is transcoded, so the upload and the address written to the item both carry "jpg" and
    // not the picked extension.
    runTask(controller->coverFromFile({u"shot.heic"_s, "heic-bytes"}, std::nullopt));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].ext, u"jpg"_s);
    EXPECT_EQ(uploads[0].type, u"image/jpeg"_s);
    EXPECT_EQ(patches.back().second["cover_image_url"], "https://cdn.example/cover.jpg");

    runTask(controller->coverFromFile({u"shot.tiff"_s, "x"}, std::nullopt));
    runTask(controller->coverFromFile({u"shot.bmp"_s, "BAD"}, std::nullopt));
    EXPECT_EQ(snacks, (QStringList{photos_text::kCoverNotImage, photos_text::kCoverUnreadable}));
    EXPECT_EQ(uploads.size(), 1u);

    snacks.clear();
    runTask(controller->removePhoto(kpRow(u"p2"_s, u"https://x/p2.jpg"_s)));
    EXPECT_EQ(deleted, QStringList{u"p2"_s});
    EXPECT_EQ(invalidations.back(), false);
    // The two patches come from `setCover` and the HEIC cover above; deleting a photo sends none.
    EXPECT_EQ(patches.size(), 2u) << "removing the cover's photo leaves the item's cover";

    failUpdate = true;
    runTask(controller->setCover(kpRow(u"p3"_s, u"c"_s), std::nullopt));
    runTask(controller->pasteCover(u"https://x/pasted.jpg"_s, std::nullopt));
    // The same backend error gets a different prefix for each action, and both flows release the
    // busy state afterwards.
    EXPECT_EQ(snacks, (QStringList{u"Could not set cover: permission denied"_s,
                                   u"Cover update failed: permission denied"_s}));
    EXPECT_FALSE(controller->busy());
}

} // namespace
} // namespace dadav
