// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's cover section and receipt box offscreen over recorded services: a dropped HEIC
// stored as JPEG and committed with the permission cleared, the cover failures on a table of
// causes, receipts for a new and an existing item, viewing with an opener that answers false,
// removal, a wrong type refused with nothing uploaded, the offline state and the gallery shot.
#include "features/item_pages/ui/knife_editor_attachments.h"

#include "core/state/provider_container.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "features/vault/vault_test_harness.h"
#include "shared/snack_bar.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Puts the cover and receipt editors on one page over a shared form state and checks what each
// action sends out and leaves behind. The services are lambdas that answer from memory and note
// their calls in the fixture's lists, so a test reads uploads, patches and opened URLs from there.
// A test calls openBlocks() first, since it sets the editor pointers, then acts by drop, file
// dialog, button or a direct call. The flags refuseStorage and openerAnswer are read at call time
// and may change between steps.
class EditorAttachmentsTest : public test::WidgetTest {
protected:
    // The form starts as a saved item with a cover and consent given, so a commit that clears the
    // consent shows as a change from true to false.
    EditorAttachmentsTest() {
        state.coverUrl = u"https://img.invalid/old.jpg"_s;
        state.coverConsent = true;
        Knife base;
        base.id = u"k1"_s;
        base.userId = u"m1"_s;
        base.updatedAt = u"2026-03-02T08:00:00.000000+00:00"_s;
        state.base = base;
    }
    // Runs before the members are destroyed, so queued work that still reaches for them finds them
    // alive.
    ~EditorAttachmentsTest() override { test::drainEvents(); }

    // Each call builds a fresh set of services over the same lists, so the cover and the receipt
    // editor report to one place.
    EditorAttachmentContext context(std::optional<QString> id) {
        EditorAttachmentServices s;
        s.uploadCoverBytes = [this](QString, QByteArray bytes, QString type,
                                    QString ext) -> QCoro::Task<QString> {
            // Eight bytes are enough to tell the converted JPEGDATA from the bytes that went in.
            // The entry is written before the refusal below, so a refused upload still counts as
            // one attempt.
            uploads << (QString::fromUtf8(bytes.left(8)) + u'|' + type + u'|' + ext);
            if (refuseStorage)
                test::throwStorageRefusal(u"The resource already exists"_s);
            co_return u"https://img.invalid/new."_s + ext;
        };
        // Answers the base with a later updatedAt but without the patch applied, so the new cover
        // URL in the state can't have come from this row. It needs state.base to be set.
        s.update = [this](QString, Json patch, std::optional<QString>) -> QCoro::Task<std::optional<Knife>> {
            patches.push_back(patch);
            Knife row = *state.base;
            row.updatedAt = u"2026-03-02T09:00:00.000000+00:00"_s;
            co_return row;
        };
        s.queued = [](QString) -> QCoro::Task<bool> { co_return false; };
        s.uploadReceipt = [this](QString path, QByteArray, QString type) -> QCoro::Task<void> {
            receipts << (path + u'|' + type);
            co_return;
        };
        // The stored path goes behind /sign/receipts/ and the token into the query, so
        // QUrl::path() gives the path back without the token.
        s.signedReceiptUrl = [](QString path) -> QCoro::Task<QUrl> {
            co_return QUrl(u"https://storage.invalid/sign/receipts/"_s + path + u"?token=t"_s);
        };
        s.member = [] { return std::optional<QString>(u"m1"_s); };
        // The first bytes choose the outcome: BAD can't be decoded, HUGE gives 8,388,609 bytes,
        // one more than 8 * 1024 * 1024, and other input becomes JPEGDATA. The oversized result
        // consists of the letter j and so matches jjjj itself, which keeps it too large if it is
        // passed in again.
        s.transcode = [](QByteArray bytes, int) -> QCoro::Task<std::optional<QByteArray>> {
            if (bytes.startsWith("BAD"))
                co_return std::nullopt;
            if (bytes.startsWith("HUGE") || bytes.startsWith("jjjj"))
                co_return QByteArray(8'388'609, 'j');
            co_return QByteArray("JPEGDATA");
        };
        s.invalidate = [this](QString id) { invalidated << id; };
        s.backendBase = [] { return QUrl(u"https://backend.invalid"_s); };
        s.dialogs = dialogs;
        return {std::move(s), std::move(id), [this](QUrl url) -> QCoro::Task<bool> {
                    opened << url;
                    co_return openerAnswer;
                }};
    }

    // A missing id stands for a new item; state.base stays set either way. The page owns both
    // editors through Qt's parent link, so the cover and receipt pointers are valid as long as the
    // page is.
    QWidget& openBlocks(std::optional<QString> id, bool editing, bool online) {
        auto page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(240, 24, 240, 24);
        auto* title = new QLabel(u"COVER IMAGE"_s, page.get());
        column->addWidget(title);
        cover = new EditorCoverEditor(container, state, context(id), editing, online, page.get());
        column->addWidget(cover);
        column->addWidget(new QLabel(u"RECEIPT"_s, page.get()));
        receipt = new EditorReceiptEditor(state, context(id), online, page.get());
        column->addWidget(receipt);
        column->addStretch(1);
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        QWidget& shown = show(std::move(page));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // The file is closed and flushed when f goes out of scope, before the caller can use the path.
    // Empty bytes give an existing file of length zero.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // Clears the last message so that a later check can't be met by an old one.
    void dismissSnack() {
        if (auto* host = SnackBarHost::find(&root()))
            host->dismiss();
        test::drainEvents();
    }

    KnifeEditorState state;
    ProviderContainer container;
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    EditorCoverEditor* cover = nullptr;
    EditorReceiptEditor* receipt = nullptr;
    QStringList uploads;
    QStringList receipts;
    QStringList invalidated;
    std::vector<Json> patches;
    QList<QUrl> opened;
    bool openerAnswer = true;
    bool refuseStorage = false;
    QTemporaryDir dir;
};

// The upper-case suffix is accepted, the bytes pass through the transcoder and the upload gets
// JPEGDATA with a JPEG's type and suffix. That suffix returns in the fake's URL as new.jpg, which
// then has to appear in both the patch and the state.
TEST_F(EditorAttachmentsTest, ADroppedHeicBecomesTheJpegCoverOfTheSavedItem) {
    openBlocks(u"k1"_s, true, true);
    EXPECT_EQ(find<QLabel>(u"editorCoverDropHint"_s).text(), u"Drop a photo here to change the cover"_s);
    EXPECT_EQ(find<QLabel>(u"editorReceiptDropHint"_s).text(),
              u"Drop a receipt image or PDF here \u00B7 15 MB max"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"knife_editor_cover_receipt"_s));

    ASSERT_TRUE(dropUrls(find<DesktopDropZone>(u"editorCoverDrop"_s),
                         {QUrl::fromLocalFile(write(u"phone.HEIC"_s, "heic-bytes"))}));
    ASSERT_TRUE(
        waitFor([&] { return root().window()->findChild<QPushButton*>(u"dialogConfirm"_s) != nullptr; }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return patches.size() == 1; }));
    EXPECT_EQ(uploads, QStringList{u"JPEGDATA|image/jpeg|jpg"_s});
    EXPECT_EQ(patches[0],
              (Json{{"cover_image_url", "https://img.invalid/new.jpg"}, {"cover_image_shareable", false}}));
    EXPECT_EQ(state.coverUrl, u"https://img.invalid/new.jpg"_s);
    EXPECT_FALSE(state.coverConsent);
    EXPECT_EQ(state.base->updatedAt, u"2026-03-02T09:00:00.000000+00:00"_s)
        << "the answered row is the new base";
    EXPECT_EQ(invalidated, QStringList{u"k1"_s});
    EXPECT_FALSE(state.busy);
}

TEST_F(EditorAttachmentsTest, CoverFailuresFromThePickerOnATableOfCauses) {
    openBlocks(u"k1"_s, true, true);
    struct Case {
        QString name;
        QByteArray bytes;
        bool storageRefuses;
        QString snack;
    };
    // huge.png holds 4 + 8,388,608 bytes, and its HUGE prefix would make the transcoder's result
    // too large as well. The bytes of scan.tiff would convert without trouble, so its message
    // comes from the file's type. ok.jpg is the one row that gets as far as storage.
    const std::vector<Case> cases = {
        {u"huge.png"_s, QByteArray("HUGE") + QByteArray(8'388'608, 'p'), false,
         u"Image must be under 8 MB."_s},
        {u"empty.png"_s, {}, false, u"Cover update failed: Please try again."_s},
        {u"broken.heic"_s, "BAD", false, u"We couldn't read that image \u2014 export it as JPEG."_s},
        {u"scan.tiff"_s, "tiff", false, u"Pick an image file."_s},
        {u"ok.jpg"_s, "jpg", true, u"Cover update failed: The resource already exists"_s},
    };
    for (const Case& c : cases) {
        dismissSnack();
        uploads.clear();
        refuseStorage = c.storageRefuses;
        // The task is started without waiting for it, because it can't finish until the dialog it
        // opens is answered below. The shared outcome tells when it is done.
        auto out = std::make_shared<test::detail::TaskOutcome<void>>();
        (void)test::detail::drive(cover->pickCoverFromFiles(), out);
        ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
        dialogs->answer({write(c.name, c.bytes)});
        ASSERT_TRUE(waitFor([&] { return out->done; })) << c.name.toStdString();
        EXPECT_TRUE(waitFor([&] { return snackText() == c.snack; }))
            << c.name.toStdString() << ": " << snackText().toStdString();
        EXPECT_EQ(uploads.size(), c.storageRefuses ? 1 : 0) << c.name.toStdString();
        EXPECT_EQ(state.coverUrl, u"https://img.invalid/old.jpg"_s) << "a failure leaves the cover";
        EXPECT_FALSE(state.busy);
    }
    EXPECT_TRUE(patches.empty());
}

TEST_F(EditorAttachmentsTest, ReceiptsAreStoredPrivatelyViewedAndRemoved) {
    openBlocks(std::nullopt, false, true);
    EXPECT_EQ(find<QLabel>(u"editorCoverDraft"_s).text(), u"Captured with this draft"_s);
    EXPECT_EQ(find<QLabel>(u"editorCoverDropHint"_s).text(), u"Save this item before changing its cover"_s);

    test::runTask(receipt->uploadReceipt(u"bill.docx"_s, "doc"));
    EXPECT_TRUE(receipts.isEmpty());
    EXPECT_EQ(snackText(), u"Receipt upload failed: Choose an image or PDF."_s);
    dismissSnack();

    test::runTask(receipt->uploadReceipt(u"bill.pdf"_s, "%PDF-1.7"));
    ASSERT_EQ(receipts.size(), 1);
    // Eight characters of the name aren't known in advance, so a pattern is used: the member,
    // drafts for an item with no id, then the suffix and the type.
    EXPECT_TRUE(QRegularExpression(u"^m1/drafts/[a-z0-9]{8}\\.pdf\\|application/pdf$"_s)
                    .match(receipts[0])
                    .hasMatch())
        << receipts[0].toStdString();
    ASSERT_TRUE(state.receiptPath);
    ASSERT_TRUE(waitFor([&] {
        auto* b = root().findChild<QPushButton*>(u"editorReceiptView"_s);
        return b && b->isVisible();
    }));

    // The opener still receives the signed URL; its false answer is what brings the message.
    openerAnswer = false;
    click(u"editorReceiptView"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Could not open receipt: Please try again."_s; }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), u"/sign/receipts/"_s + *state.receiptPath);

    click(u"editorReceiptRemove"_s);
    EXPECT_FALSE(state.receiptPath);
    EXPECT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"editorReceiptAttach"_s) != nullptr; }));
}

// The id k1 takes the place of drafts in the path. The suffix BMP becomes jpg with type
// image/jpeg, because the image is converted before it is stored.
TEST_F(EditorAttachmentsTest, AnExistingItemsReceiptGoesUnderItsIdAndOfflineKeepsViewAndRemove) {
    openBlocks(u"k1"_s, true, true);
    test::runTask(receipt->uploadReceipt(u"bill.BMP"_s, "bmp"));
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_TRUE(receipts[0].startsWith(u"m1/k1/"_s));
    EXPECT_TRUE(receipts[0].endsWith(u".jpg|image/jpeg"_s));

    // These are built after the upload on the same state, which now holds a receipt path, so View
    // and Remove exist. They are never shown, hence the lookup inside each widget.
    EditorReceiptEditor offlineReceipt(state, context(u"k1"_s), false);
    EditorCoverEditor offlineCover(container, state, context(u"k1"_s), true, false);
    EXPECT_TRUE(offlineReceipt.findChild<QPushButton*>(u"editorReceiptView"_s)->isEnabled());
    EXPECT_TRUE(offlineReceipt.findChild<QPushButton*>(u"editorReceiptRemove"_s)->isEnabled());
    EXPECT_EQ(offlineReceipt.findChild<QLabel*>(u"editorReceiptDropHint"_s)->text(),
              u"Connect to attach a receipt"_s);
    EXPECT_FALSE(offlineCover.findChild<QPushButton*>(u"editorCoverChange"_s)->isEnabled());
    EXPECT_EQ(offlineCover.findChild<QLabel*>(u"editorCoverDropHint"_s)->text(),
              u"Connect to change the cover"_s);
    EXPECT_EQ(offlineCover.findChild<QLabel*>(u"editorCoverOffline"_s)->text(),
              u"Connect to change photos. Field edits still save offline."_s);
}

} // namespace
} // namespace dadav
