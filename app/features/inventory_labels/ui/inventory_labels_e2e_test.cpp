// SPDX-License-Identifier: GPL-3.0-or-later
// The labels screen against the local backend: labels for the member's numbered pieces (a piece
// without a number waits), the screen opened with "?item=" and with the ids of just-added pieces,
// and the shared PDF's pages and numbers.
#include "core/pdf/pdf_readback.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/inventory_labels/ui/inventory_labels_screen.h"
#include "features/vault/vault_e2e_fixture.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "plugins/cups_pdf_print_service.h"
#include "shared/share_link_dialog.h"
#include "testing/fake_pdf_print_service.h"
#include "testing/fake_share_service.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the real labels screen with knives stored in the backend, while sharing and printing end
// in fakes that keep what they were given. The fixture builds a provider container whose vault
// list reads the repository, and open() places a new screen in a frame and waits until its summary
// shows. The tests then read the visible labels, click share or print, wait for the fake to
// receive the PDF and read its pages back. Rows must be inserted before open(), which is where the
// list is loaded afresh.
const QString kOrigin = u"https://dadav.app"_s;

class InventoryLabelsE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        // Comes first because the overrides below use the base fixture's member and repository.
        test::VaultE2eTest::SetUp();
        std::vector<Override> overrides = test::vaultScreenOverTheBackend(member, repo());
        // The lambda below runs later, whenever the list is loaded, so it holds a pointer to the
        // fixture's repository and not a reference to a local.
        VaultRepository* repository = &repo();
        overrides.push_back(
            overrideWith(vaultListProvider, [repository](Ref&) -> QCoro::Task<std::vector<Knife>> {
                co_return co_await repository->list(true);
            }));
        // The provider is given the interface type, but it shares the object with `shares`, so the
        // test can look into the fake after the screen has used it.
        overrides.push_back(
            overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)));
        overrides.push_back(
            overrideWithValue(pdfPrintServiceProvider, std::static_pointer_cast<PdfPrintService>(printer)));
        overrides.push_back(overrideWithValue(hapticsProvider, std::make_shared<Haptics>()));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    void TearDown() override {
        // The screen inside the frame was built with a reference to the container, so the frame
        // has to go first. Events still queued are drained after both are gone.
        frame.reset();
        container.reset();
        test::drainEvents();
    }

    // A piece the server has not numbered yet, as one made offline and not yet synchronised.
    Knife unnumbered(const char* brand) {
        const Knife made = insert(brand);
        // The id is joined into the SQL text below, so its form is checked first: 36 characters,
        // all hex digits or hyphens.
        static const QRegularExpression uuid(u"^[0-9a-f-]{36}$"_s);
        EXPECT_TRUE(uuid.match(made.id).hasMatch());
        // The row's own trigger keeps the number on every update; staff tools step around it.
        test::DevstackMembers::runAsSuperuser(
            "set session_replication_role = replica; "
            "update public.knives set inventory_no = null, label_code = null "
            "where id = '" +
            made.id.toLatin1() + "'; set session_replication_role = origin;");
        // This copy was made before the update, so it does not reflect the cleared number and
        // code.
        return made;
    }

    // Shows a new screen and returns once its summary is visible or 20 seconds have passed. The
    // reference stays valid until the next open() or TearDown.
    InventoryLabelsScreen& open(std::optional<QString> item = std::nullopt,
                                std::optional<QStringList> ids = std::nullopt) {
        // Replacing the frame also destroys the screen of an earlier open(), since the frame is
        // its parent.
        frame = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Rows may have changed since the list was last loaded, and a list kept from an earlier
        // open() would miss them.
        container->invalidate(vaultListProvider);
        auto* screen = new InventoryLabelsScreen(*container, std::move(item), std::move(ids),
                                                 {.siteOrigin = kOrigin}, frame.get());
        layout->addWidget(screen);
        frame->resize(1280, 800);
        frame->show();
        // The list arrives asynchronously, so the texts can't be read right after show().
        EXPECT_TRUE(test::WidgetTest::waitFor([&] { return shown(u"inventoryLabelsSummary"_s); },
                                              std::chrono::seconds(20)));
        return *screen;
    }
    // Several widgets may carry the same object name, and one visible match is enough.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto found = frame->findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
    }
    // Skips hidden labels of that name. When none is visible, the marker text makes the comparison
    // fail with a readable message.
    [[nodiscard]] QString textOf(const QString& key) const {
        for (QLabel* l : frame->findChildren<QLabel*>(key)) {
            if (l->isVisible())
                return l->text();
        }
        return u"<none>"_s;
    }
    // Call it after open() and only with the name of a button the screen has, because the found
    // pointer is dereferenced at once.
    QPushButton& button(const QString& key) const { return *frame->findChild<QPushButton*>(key); }

    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    std::shared_ptr<test::FakePdfPrintService> printer = std::make_shared<test::FakePdfPrintService>();
    // Declared before the frame, so the implicit destruction, which runs in reverse, also frees
    // the screen before its container.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> frame;
};

TEST_F(InventoryLabelsE2eTest, LabelsForTheNumberedPiecesWithLinksToTheirCodes) {
    const Knife first = insert("Benchmade");
    const Knife second = insert("Spyderco");
    unnumbered("Offline");
    // Number and code are assigned on the server's side, so the expected values are read from the
    // stored row.
    const Json stored = test::storedKnifeRow(*client, first.id);
    // Stops the test here if the number is missing, before the later get() calls would throw on
    // it.
    ASSERT_TRUE(stored["inventory_no"].is_number_integer());
    const QString code = QString::fromStdString(stored["label_code"].get<std::string>());

    open();
    EXPECT_EQ(textOf(u"inventoryLabelsAllLine"_s), u"2 numbered items selected"_s);
    // The unnumbered piece is left out of this count and appears only in the waiting notice. Two
    // labels fit on one sheet of 30.
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"2 labels · 1 sheet"_s);
    EXPECT_EQ(textOf(u"inventoryLabelsWaiting"_s),
              u"1 item is waiting for an inventory number. Refresh after syncing to include it."_s);
    // Builds the items again from the same repository list to check the link, which the screen's
    // texts don't show.
    const std::vector<InventoryLabelItem> labels =
        buildInventoryLabelItems(test::runTask(repo().list(true)), kOrigin);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].id, first.id);
    EXPECT_EQ(labels[0].qrUrl, kOrigin + u"/i/"_s + code);

    // The click only starts the work; the file reaches the fake later, hence the wait.
    button(u"inventoryLabelsShare"_s).click();
    ASSERT_TRUE(
        test::WidgetTest::waitFor([&] { return !shares->sharedFiles.empty(); }, std::chrono::seconds(20)));
    const ShareFileRequest& file = shares->sharedFiles[0];
    EXPECT_EQ(file.name, u"dadav-labels-2.pdf"_s);
    ASSERT_EQ(test::pdfPageSizes(file.bytes).size(), 1u);
    const QString text = test::pdfPageTexts(file.bytes).at(0);
    // The number is printed with a leading '#', and the PDF's text is searched for it as the
    // server stored it.
    EXPECT_TRUE(text.contains(u'#' + QString::number(stored["inventory_no"].get<std::int64_t>())));
    EXPECT_TRUE(text.contains(u"Spyderco"_s));
    EXPECT_FALSE(text.contains(u"Offline"_s));
    EXPECT_FALSE(second.id.isEmpty());
}

TEST_F(InventoryLabelsE2eTest, OpenedForOnePieceOrForJustAddedPieces) {
    const Knife first = insert("Chris Reeve");
    const Knife second = insert("Hinderer");
    const Knife third = insert("Microtech");

    open(second.id);
    // A single item switches the screen to individual selection, so the other two numbered pieces
    // are not counted.
    EXPECT_TRUE(button(u"inventoryLabelsModeSelect"_s).isChecked());
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"1 label · 1 sheet"_s);

    // Opens a second screen in the same test, this time with two ids and no item. The piece picked
    // before must not carry over.
    open(std::nullopt, QStringList{third.id, first.id});
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"2 labels · 1 sheet"_s);
    EXPECT_EQ(button(u"inventoryLabelsPrint"_s).text(), u"Print 2 labels"_s);
    button(u"inventoryLabelsPrint"_s).click();
    ASSERT_TRUE(test::WidgetTest::waitFor([&] { return !printer->jobs.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(printer->jobs[0].jobName, u"DADAV Avery 5160 inventory labels"_s);
    // Page sizes are in points, 72 to the inch: 8.5 × 72 = 612 and 11 × 72 = 792, which is US
    // Letter.
    EXPECT_EQ(printer->jobs[0].pageSize, QSizeF(612, 792));
    const QString text = test::pdfPageTexts(printer->jobs[0].bytes).at(0);
    EXPECT_TRUE(text.contains(u"Chris Reeve"_s));
    EXPECT_TRUE(text.contains(u"Microtech"_s));
    // The piece that was not passed in must be missing from the printed page too, not just from
    // the count.
    EXPECT_FALSE(text.contains(u"Hinderer"_s));
}

} // namespace
} // namespace dadav
