// SPDX-License-Identifier: GPL-3.0-or-later
// The photo page offscreen over test providers and recorded services: a full gallery and its drop
// refusal, the standalone cover and its paste dialog (a refused address keeps the dialog), the
// picker flow with a second dialog refused while one is open, the offline and failed states, and
// the gallery shot.
#include "features/item_pages/ui/knife_photos_screen.h"

#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "features/vault/vault_providers.h"
#include "shared/error_state.h"
#include "shared/snack_bar.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the photo page with real widgets while its data and side effects are held in the fixture.
// The state providers stand for gallery, cover, connectivity and two failure switches; the
// overridden app providers watch them, so setting one makes the open page redraw. Recorded
// services collect uploads, deletions and patches for the tests to compare. Because providers and
// flows finish asynchronously, a test waits for a widget key or a recorded value before it goes
// on.
const StateProvider<std::vector<KnifePhoto>> kpRows([](Ref&) { return std::vector<KnifePhoto>{}; },
                                                    {.name = "kpRows"});
const StateProvider<std::optional<QString>> kpCover([](Ref&) { return std::optional<QString>(); },
                                                    {.name = "kpCover"});
const StateProvider<bool> kpOnline([](Ref&) { return true; }, {.name = "kpOnline"});
const StateProvider<bool> kpItemFails([](Ref&) { return false; }, {.name = "kpItemFails"});
const StateProvider<bool> kpRowsFail([](Ref&) { return false; }, {.name = "kpRowsFail"});

// Ids and addresses count from 1 while tile keys count from 0, so without a standalone cover p2 is
// the tile photoTile-1.
std::vector<KnifePhoto> kpGallery(int n) {
    std::vector<KnifePhoto> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({u"p%1"_s.arg(i), u"https://img.invalid/p%1.jpg"_s.arg(i)});
    return rows;
}

class KnifePhotosTest : public test::WidgetTest {
protected:
    // Runs pending events while the members still exist, since a destructor's body comes before
    // its members are destroyed and the recorded services capture this fixture.
    ~KnifePhotosTest() override { test::drainEvents(); }

    // Builds the page for item k1 with recording services and returns once it is visible.
    // Providers set before the call shape the first content; those set afterwards exercise the
    // live redraw.
    KnifePhotosScreen& open() {
        KnifePhotosServices s;
        s.addPhoto = [this](QString, QByteArray bytes, QString, QString ext, int sort) -> QCoro::Task<void> {
            // Folds content, extension and sort position into one string, such as bytes.jpg@1, so
            // a single list comparison checks all three and the upload order too.
            uploaded << (QString::fromUtf8(bytes) + u'.' + ext + u'@' + QString::number(sort));
            co_return;
        };
        s.deletePhoto = [this](QString id) -> QCoro::Task<void> {
            deleted << id;
            co_return;
        };
        s.uploadCoverBytes = [](QString, QByteArray, QString, QString ext) -> QCoro::Task<QString> {
            co_return u"https://img.invalid/cover."_s + ext;
        };
        // Keeps the whole patch, so a test can check that no other field of the item was written
        // along with the cover.
        s.update = [this](QString, Json patch) -> QCoro::Task<void> {
            patches.push_back(patch);
            co_return;
        };
        s.transcode = [](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
            co_return QByteArray("JPEG");
        };
        s.invalidate = [](bool) {};
        // The fixture shares ownership of the fake, which lets a test count the open dialogs and
        // answer them while the page waits.
        s.dialogs = dialogs;
        auto screen = std::make_unique<KnifePhotosScreen>(
            container, u"k1"_s,
            KnifePhotosOptions{.back = [this] { backs++; },
                               .refresh = [](QString) -> QCoro::Task<bool> { co_return true; },
                               .services = std::move(s)});
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        KnifePhotosScreen& shown = show(std::move(screen));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // Searches from the window and not just the root, so that keys inside sheets and dialogs are
    // found too.
    [[nodiscard]] bool hasKey(const QString& key) const {
        return root().window()->findChild<QWidget*>(key) != nullptr;
    }
    // Writes a real file, because drops and picks hand over paths whose content is then read. The
    // text written here is what shows up in the upload records.
    QUrl file(const QString& name) {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        return QUrl::fromLocalFile(path);
    }

    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    QStringList uploaded;
    QStringList deleted;
    std::vector<Json> patches;
    int backs = 0;
    QTemporaryDir dir;
    ProviderContainer container{{
        overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(kpOnline); }),
        overrideWith(knifeProvider,
                     [](Ref& ref, const QString& id) -> QCoro::Task<Knife> {
                         // The switch is watched before the throw, so turning it off runs the
                         // provider again and the page can recover from the failure.
                         if (ref.watch(kpItemFails))
                             throw std::runtime_error("no such piece");
                         Knife k;
                         k.id = id;
                         k.brand = u"Benchmade"_s;
                         k.model = u"Bugout"_s;
                         k.coverImageUrl = ref.watch(kpCover);
                         co_return k;
                     }),
        overrideWith(knifePhotoRowsProvider,
                     [](Ref& ref, const QString&) -> QCoro::Task<std::vector<KnifePhoto>> {
                         if (ref.watch(kpRowsFail))
                             throw std::runtime_error("rows failed");
                         co_return ref.watch(kpRows);
                     }),
    }};
};

// With five photos the gallery is full. The cover's address equals that of p2, so the page marks
// that tile and adds no separate one for the cover.
TEST_F(KnifePhotosTest, AFullGalleryRefusesMoreAndMarksTheCoverInPlace) {
    container.notifier(kpRows).setState(kpGallery(5));
    container.notifier(kpCover).setState(u"https://img.invalid/p2.jpg"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photosGrid"_s); }));
    EXPECT_EQ(find<QLabel>(u"photosCaption"_s).text(), u"GALLERY \u00B7 5/5"_s);
    auto& add = find<QPushButton>(u"photosAdd"_s);
    EXPECT_TRUE(add.text().endsWith(u"Limit reached"_s));
    EXPECT_FALSE(add.isEnabled());
    EXPECT_EQ(find<QLabel>(u"photosDropZoneHint"_s).text(), u"Gallery full \u00B7 5 photos maximum"_s);
    EXPECT_TRUE(find<PhotoTile>(u"photoTile-1"_s).view().isCover);
    EXPECT_FALSE(find<PhotoTile>(u"photoTile-0"_s).view().isCover);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"knife_photos_full"_s));

    // The drop still goes to the zone although it takes no files, and the refusal has to name the
    // reason instead of passing silently.
    ASSERT_TRUE(dropUrls(find<DesktopDropZone>(u"photosDropZone"_s), {file(u"a.jpg"_s)}));
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Gallery full \u00B7 5 photos maximum"_s; }));
    EXPECT_TRUE(uploaded.isEmpty());

    // The cover's own photo offers "Current cover", disabled, and removal.
    click(u"photoTile-1"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photoActionsSheet"_s); }));
    // Setting the present cover again would change nothing, so its row is shown but can't be
    // clicked.
    EXPECT_FALSE(find<QPushButton>(u"photoAction-cover"_s).isEnabled());
    click(u"photoAction-remove"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"dialogConfirm"_s); }));
    click(u"dialogConfirm"_s);
    // Waits for the recorded id, which proves that removal ran after the confirmation and went to
    // the tapped photo, not to its neighbour.
    ASSERT_TRUE(waitFor([&] { return deleted == QStringList{u"p2"_s}; }));
    EXPECT_TRUE(patches.empty()) << "the item's cover stays";
}

// The cover's address matches none of the three photos, so it gets a tile of its own and the sheet
// that can only change it.
TEST_F(KnifePhotosTest, AStandaloneCoverChangesToAPastedAddressAfterARefusal) {
    container.notifier(kpRows).setState(kpGallery(3));
    container.notifier(kpCover).setState(u"https://img.invalid/elsewhere.jpg"_s);
    open();
    // Index 3 exists only if there are four tiles: the standalone cover at 0 and the three photos
    // after it.
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photoTile-3"_s); }));
    EXPECT_TRUE(find<PhotoTile>(u"photoTile-0"_s).view().isCover);
    EXPECT_EQ(find<QLabel>(u"photoCoverBadge"_s).text(), u"COVER"_s);
    // The separate cover uses up no gallery place: 5 - 3 leaves 2.
    EXPECT_EQ(find<QLabel>(u"photosDropZoneHint"_s).text(), u"Drop up to 2 gallery photos here"_s);

    // Four files on a gallery of three: the zone takes at most two.
    ASSERT_TRUE(dropUrls(find<DesktopDropZone>(u"photosDropZone"_s),
                         {file(u"a.jpg"_s), file(u"b.jpg"_s), file(u"c.jpg"_s), file(u"d.jpg"_s)}));
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Drop up to 2 files here."_s; }));
    // Clears the message so that it isn't left over the controls clicked next.
    SnackBarHost::find(&root())->dismiss();

    click(u"photoTile-0"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"coverAction-change"_s); }));
    click(u"coverAction-change"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"changeCover-url"_s); }));
    click(u"changeCover-url"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"pasteCoverField"_s); }));
    type(u"pasteCoverField"_s, u"ftp://img.invalid/x.jpg"_s);
    click(u"pasteCoverSave"_s);
    // The refusal opens a fresh dialog, so the label is looked up on every try, and its visibility
    // and text are checked along with its existence.
    ASSERT_TRUE(waitFor([&] {
        auto* error = root().window()->findChild<QLabel*>(u"pasteCoverError"_s);
        return error && error->isVisible() && error->text() == u"Enter a valid http(s) URL."_s;
    }));
    EXPECT_EQ(find<QLineEdit>(u"pasteCoverField"_s).text(), u"ftp://img.invalid/x.jpg"_s);
    // Typing adds to what the field holds, and it still holds the refused address, so it has to be
    // emptied first.
    find<QLineEdit>(u"pasteCoverField"_s).clear();
    type(u"pasteCoverField"_s, u"  https://img.invalid/new.jpg "_s);
    // Return in the field must save just as the button does.
    press(u"pasteCoverField"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return patches.size() == 1; }));
    // The spaces typed around the address are gone from the patch, and the shareable flag is
    // turned off together with the address change.
    EXPECT_EQ(patches[0],
              (Json{{"cover_image_url", "https://img.invalid/new.jpg"}, {"cover_image_shareable", false}}));
}

// Starts from one photo, which leaves room for two more and sets the position at which the new
// ones begin.
TEST_F(KnifePhotosTest, PickingGoesThroughOneFileDialogAtATime) {
    container.notifier(kpRows).setState(kpGallery(1));
    KnifePhotosScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photosAdd"_s); }));
    click(u"photosAdd"_s);
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photosSource-files"_s); }));
    EXPECT_EQ(find<QPushButton>(u"photosSource-camera"_s).accessibleName(), u"Camera"_s);
    // The camera row is chosen on purpose: it has to open the same file dialog as the other
    // sources.
    click(u"photosSource-camera"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    ASSERT_TRUE(isDesktopFileDialogOpen());

    // A second picker while the first is open is refused with the pending sentence.
    auto second = screen.controller().pickImageDataMulti();
    // Runs the second request to its end while the first is still unanswered. It must come back
    // empty at once and not wait its turn.
    const std::vector<DesktopFileBytes> none = test::runTask(std::move(second));
    EXPECT_TRUE(none.empty());
    // Still one, so the refusal happened before another dialog was asked for.
    EXPECT_EQ(dialogs->openDialogs(), 1);
    ASSERT_TRUE(waitFor(
        [&] { return snackText() == u"Could not open the picker: "_s + desktop_file_text::kDialogPending; }));
    SnackBarHost::find(&root())->dismiss();

    // Resumes the first request, which the refused one must not have disturbed. The fake takes
    // local paths, hence the conversion from URLs.
    dialogs->answer({file(u"one.jpg"_s).toLocalFile(), file(u"two.png"_s).toLocalFile()});
    ASSERT_TRUE(waitFor([&] { return uploaded.size() == 2; }));
    // One photo is already there, so the new ones get positions 1 and 2 in the order they were
    // picked, each with its own extension.
    EXPECT_EQ(uploaded, (QStringList{u"bytes.jpg@1"_s, u"bytes.png@2"_s}));
    // Busy has to be released at the end, or the page would keep refusing every later flow.
    EXPECT_FALSE(screen.controller().busy());
}

TEST_F(KnifePhotosTest, OfflineAndFailedStates) {
    container.notifier(kpRows).setState(kpGallery(2));
    // Set before the page opens, so that the first content is already the offline one.
    container.notifier(kpOnline).setState(false);
    open();
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photosOffline"_s); }));
    EXPECT_EQ(find<QLabel>(u"photosOffline"_s).text(),
              u"Connect to add or change photos. Knife field edits still save offline."_s);
    EXPECT_EQ(find<QLabel>(u"photosDropZoneHint"_s).text(), u"Connect to upload gallery photos"_s);
    EXPECT_FALSE(find<QPushButton>(u"photosAdd"_s).isEnabled());
    // The photos stay visible offline, but their tiles can't be tapped.
    EXPECT_FALSE(find<PhotoTile>(u"photoTile-0"_s).view().enabled);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"knife_photos_offline"_s));

    // Going online and emptying the gallery both happen on the open page, which has to follow
    // without being reopened. With no cover set either, the empty text takes the grid's place.
    container.notifier(kpOnline).setState(true);
    container.notifier(kpRows).setState({});
    ASSERT_TRUE(waitFor([&] { return hasKey(u"photosEmpty"_s); }));
    EXPECT_EQ(find<QLabel>(u"photosEmpty"_s).text(), u"No cover or gallery photos yet."_s);
}

// Both loads fail at first to show which one wins: the item's message is expected, and the rows'
// message appears only after the item has recovered.
TEST_F(KnifePhotosTest, LoadFailuresShowTheirPanels) {
    container.notifier(kpRowsFail).setState(true);
    container.notifier(kpItemFails).setState(true);
    open();
    ASSERT_TRUE(waitFor([&] {
        auto* text = root().findChild<QLabel*>(u"errorStateText"_s);
        return text && text->text() == u"Couldn't load this knife."_s;
    }));
    // The rows still fail, so clearing this switch must lead to the second panel and not to the
    // gallery.
    container.notifier(kpItemFails).setState(false);
    ASSERT_TRUE(waitFor([&] {
        auto* text = root().findChild<QLabel*>(u"errorStateText"_s);
        return text && text->text() == u"Couldn't load this knife's photos."_s;
    }));
    // The app bar lies outside the replaced content, so back has to work while an error panel is
    // showing.
    click(u"photosBack"_s);
    EXPECT_EQ(backs, 1);
}

} // namespace
} // namespace dadav
