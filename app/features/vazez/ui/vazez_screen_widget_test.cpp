// SPDX-License-Identifier: GPL-3.0-or-later
// The price check offscreen: controls while busy or capturing, the drop refusal, the review and
// name dialogs, the error and watch panels, the card's variants and the floating button's sheet.
#include "features/vazez/ui/vazez_fab.h"
#include "features/vazez/ui/vazez_result_card.h"
#include "features/vazez/ui/vazez_screen.h"

#include "core/api/api_exception.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "desktop/files/desktop_file.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Draws a 1280x720 picture of two rounded bars on a dark ground and returns it as JPEG bytes. The
// image codec needs real, decodable input here, because the screen shows the bytes in its review
// dialog and preview.
QByteArray sampleJpeg() {
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(0x1A, 0x1F, 0x28));
    QPainter painter(&image);
    painter.setBrush(QColor(0xC0, 0xC6, 0xD0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(240, 320, 800, 90), 40, 40);
    painter.setBrush(QColor(0x30, 0x30, 0x34));
    painter.drawRoundedRect(QRect(700, 300, 420, 130), 50, 50);
    // The painter is ended before the image is saved, so no drawing is still open on it when the
    // encoder reads the pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// A coroutine that finishes without suspending, so a service built on it answers at once. The
// value is taken by copy and lives in the coroutine frame, which keeps it valid however the caller
// awaits it.
template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// Runs the whole screen with its controller over scripted services. Identify, price and capture
// are held until a test completes or fails them, which lets it look at the screen in the middle of
// a check; the other services answer straight away. Priced titles, pushed locations and opened
// addresses are recorded in lists instead of being acted on.
class VazezScreenTest : public test::WidgetTest {
protected:
    VazezScreen& open(VazezScreenValues values = {}) {
        VazezCheckController::Services s;
        // The arguments are ignored: a test decides the outcome later through identifies, after
        // waiting for the call to arrive.
        s.identify = [this](QByteArray, std::optional<QString>) { return test::answerOf(identifies.hold()); };
        // The title is recorded before the answer is held, so priced shows what was asked even
        // while the check is still running.
        s.price = [this](QString title) {
            priced << title;
            return test::answerOf(prices.hold());
        };
        // No link resolves to a product, so a test that opens a link sees only what the screen
        // derives from the address itself.
        s.resolveUrl = [](QString) { return ready<std::optional<VazezResolved>>(std::nullopt); };
        s.downloadImage = [](QString) { return ready(QByteArray()); };
        s.refreshCredits = []() -> QCoro::Task<void> { co_return; };
        s.captureRegion = [this] { return test::answerOf(captures.hold()); };
        s.pickScreenshot = [] { return ready<std::optional<DesktopFile>>(std::nullopt); };
        s.readScreenshot = [](DesktopFile) { return ready(QByteArray()); };
        // Any non-empty input becomes the same sample JPEG, and empty input becomes no image. The
        // bytes passed in therefore matter only by being present.
        s.transcode = [](QByteArray bytes) {
            return ready<std::optional<QByteArray>>(bytes.isEmpty() ? std::nullopt
                                                                    : std::optional(sampleJpeg()));
        };
        s.haptics = std::make_shared<Haptics>();
        VazezScreen::Navigation navigation;
        navigation.push = [this](QString location, QVariant) { pushed << location; };
        navigation.openWeb = [this](QString address) { opened << address; };
        return showFilling([&](QWidget* parent) {
            return new VazezScreen(w.container.get(), std::move(s), std::move(values), std::move(navigation),
                                   parent);
        });
    }

    // False both for a widget that doesn't exist and for one that is hidden, so a panel built on
    // demand and a panel merely toggled can be checked the same way. Visibility is measured
    // relative to the root widget, not the real window.
    bool shown(const QString& key) const {
        const auto* widget = root().findChild<QWidget*>(key);
        return widget && widget->isVisibleTo(&root());
    }
    // Qt reports a widget as disabled when an ancestor is disabled, so this also covers controls
    // switched off through their container.
    bool enabled(const QString& key) const { return find<QWidget>(key).isEnabled(); }
    // Empty when no snack bar host has been created yet, which keeps the call usable inside a
    // wait.
    QString snack() const {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    test::ScriptedWindow w;
    test::HeldAnswers<VazezIdentity> identifies;
    test::HeldAnswers<VazezQuote> prices;
    test::HeldAnswers<std::optional<QByteArray>> captures;
    QStringList priced;
    QStringList pushed;
    QStringList opened;
};

VazezQuote pricedQuote() {
    VazezQuote quote;
    quote.brand = u"Benchmade"_s;
    quote.model = u"Bugout 535"_s;
    quote.confidence = 0.92;
    quote.market = PriceBand{142, 118, 165, 14};
    quote.retail = PriceBand{170, std::nullopt, std::nullopt, 3};
    quote.watchers = 23;
    quote.storeUrl = u"https://www.ebay.com/itm/123"_s;
    return quote;
}

TEST_F(VazezScreenTest, ControlsWaitWhileCapturingOrChecking) {
    VazezScreen& screen = open();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vazez_idle"_s));
    click(u"vazezCapture"_s);
    // The capture answer is held, so the state stays at capturing until complete() below and the
    // assertions in between can't race with it.
    ASSERT_TRUE(waitFor([&] { return screen.controller().state().capturing; }));
    EXPECT_EQ(find<QPushButton>(u"vazezCapture"_s).text(), vazez_text::kSelecting);
    EXPECT_FALSE(enabled(u"vazezCapture"_s));
    EXPECT_FALSE(enabled(u"vazezOpenScreenshot"_s));
    // Capturing blocks only the ways to bring in an image; typing stays possible. A running check,
    // further down, disables the field as well.
    EXPECT_TRUE(enabled(u"vazezQuery"_s));
    EXPECT_EQ(find<QLabel>(u"vazezDropZoneHint"_s).text(), vazez_text::kDropBusy);
    // An empty answer stands for a capture that gave no image: the controls come back and a snack
    // bar says so.
    captures.complete(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !screen.controller().state().capturing; }));
    EXPECT_EQ(snack(), vazez_text::kNoScreenshot);
    EXPECT_EQ(find<QLabel>(u"vazezDropZoneHint"_s).text(), vazez_text::kDropHint);

    // A one-letter name does nothing; the button stays enabled.
    type(u"vazezQuery"_s, u"a"_s);
    click(u"vazezCheck"_s);
    EXPECT_TRUE(priced.isEmpty());
    type(u"vazezQuery"_s, u"bugout"_s);
    // Return in the field starts the check just as the button does. Typing adds to the text
    // already there, so "a" followed by "bugout" is priced as "abugout".
    press(u"vazezQuery"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return screen.controller().state().busy(); }));
    EXPECT_EQ(priced, QStringList{u"abugout"_s});
    EXPECT_FALSE(enabled(u"vazezQuery"_s));
    EXPECT_FALSE(enabled(u"vazezCheck"_s));
    EXPECT_FALSE(enabled(u"vazezCapture"_s));
    EXPECT_TRUE(shown(u"vazezBusy"_s));
    EXPECT_EQ(find<QLabel>(u"vazezBusyText"_s).text(), vazez_text::kPricing);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vazez_busy"_s));

    // A drop while a check runs is refused with its sentence.
    TempDir dir;
    QFile png(dir.filePath(u"lot.png"_s));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(sampleJpeg());
    png.close();
    (void)dropUrls(find<QWidget>(u"vazezDropZone"_s), {QUrl::fromLocalFile(png.fileName())});
    // Waits for this exact sentence, since the snack bar may still hold the earlier message about
    // the missing screenshot.
    ASSERT_TRUE(waitFor([&] { return snack() == vazez_text::kDropBusy; }));

    // The refused drop must not have disturbed the running check: its held price still arrives and
    // leads to the card.
    prices.complete(pricedQuote());
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezResultCard"_s); }));
    EXPECT_TRUE(enabled(u"vazezQuery"_s));
}

TEST_F(VazezScreenTest, AReviewedImageThatIsNotIdentifiedShowsTheErrorPanel) {
    // An image handed over in the page values opens the review dialog first; identification is
    // requested only after Send is clicked.
    VazezScreen& screen = open({.query = u"folder"_s, .image = sampleJpeg()});
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezReviewSend"_s); }));
    EXPECT_EQ(find<QLabel>(u"vazezReviewText"_s).text(), vazez_text::kReviewText);
    click(u"vazezReviewSend"_s);
    // The held call must exist before it can be completed, hence the wait on the queue's size.
    ASSERT_TRUE(waitFor([&] { return identifies.size() == 1; }));
    EXPECT_EQ(find<QLabel>(u"vazezPreviewCaption"_s).text(), vazez_text::kAnalyzing);
    EXPECT_EQ(find<QLabel>(u"vazezBusyText"_s).text(), vazez_text::kIdentifying);
    // An identity with a reason but no brand or model counts as not identified, and the reason
    // itself becomes the panel's message.
    VazezIdentity unknown;
    unknown.reason = u"Possible Spyderco Para 3, but the exact model could not be verified."_s;
    unknown.isEdc = true;
    identifies.complete(unknown);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezErrorPanel"_s); }));
    EXPECT_EQ(find<QLabel>(u"vazezErrorMessage"_s).text(), *unknown.reason);
    // Amber marks an item that could not be identified; the failed payment at the end of this test
    // gets red instead.
    EXPECT_EQ(find<QLabel>(u"vazezErrorIcon"_s).property("tint").toString(), u"#ffab00"_s);
    EXPECT_EQ(find<QLabel>(u"vazezErrorNote"_s).text(), vazez_text::kRefundedNote);
    EXPECT_EQ(find<QPushButton>(u"vazezCorrectName"_s).text(), vazez_text::kCorrectName);
    EXPECT_EQ(find<QLabel>(u"vazezPreviewCaption"_s).text(), vazez_text::kCaptured);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vazez_unidentified"_s));
    // In a 1280x800 window the panel's buttons are in view, none cut by the scroll area.
    for (const QString& key : {u"vazezValueThis"_s, u"vazezCorrectName"_s, u"vazezNewScreenshot"_s}) {
        const QWidget& button = find<QWidget>(key);
        // A widget's visible region equals its full rectangle only when no ancestor clips it, so a
        // button half scrolled out of view fails here.
        EXPECT_EQ(button.visibleRegion().boundingRect(), button.rect()) << key.toStdString();
    }

    // The name dialog checks its field and keeps the dialog open.
    click(u"vazezCorrectName"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezNameField"_s); }));
    // The suggested name is taken from the reason, "Possible Spyderco Para 3, but ...", with the
    // words around the name removed. It wins over the query "folder" the screen was opened with.
    EXPECT_EQ(find<QLineEdit>(u"vazezNameField"_s).text(), u"Spyderco Para 3"_s);
    EXPECT_EQ(find<QLineEdit>(u"vazezNameField"_s).maxLength(), 160);
    // Trimmed, " x " is a single character, below the minimum of two.
    find<QLineEdit>(u"vazezNameField"_s).setText(u" x "_s);
    click(u"vazezNameSubmit"_s);
    // Lets pending events run first; otherwise the dialog could look open merely because its
    // closing had not been processed yet.
    test::drainEvents();
    EXPECT_TRUE(shown(u"vazezNameField"_s));
    EXPECT_EQ(find<QLabel>(u"vazezNameError"_s).text(), vazez_text::kEnterBrandAndModel);
    // The trimmed name goes both to the price service and back into the query field.
    find<QLineEdit>(u"vazezNameField"_s).setText(u"  Para 3 "_s);
    click(u"vazezNameSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return prices.size() == 1; }));
    EXPECT_EQ(priced, QStringList{u"Para 3"_s});
    EXPECT_EQ(find<QLineEdit>(u"vazezQuery"_s).text(), u"Para 3"_s);

    // For status 402 the panel shows the screen's own sentence rather than the "Out." carried by
    // the exception, and doesn't offer to value the item again.
    prices.fail(std::make_exception_ptr(ApiException(402, u"insufficient_credits"_s, u"Out."_s)));
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezErrorPanel"_s); }));
    EXPECT_EQ(find<QLabel>(u"vazezErrorMessage"_s).text(), vazez_text::kOutOfCredits);
    EXPECT_EQ(find<QLabel>(u"vazezErrorIcon"_s).property("tint").toString(), u"#ff5252"_s);
    EXPECT_FALSE(shown(u"vazezValueThis"_s));
    (void)screen;
}

TEST_F(VazezScreenTest, ALiveShowLinkShowsTheWatchPanel) {
    // A live show address needs no click: the watch panel appears from the page values alone.
    open({.query = u"https://www.whatnot.com/live/abc-123"_s});
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezWatchPanel"_s); }));
    EXPECT_FALSE(shown(u"vazezResolving"_s));
    click(u"vazezWatch"_s);
    // The address travels as a query value, so its colon and slashes are percent-encoded. Pushing
    // is only recorded, which leaves this screen open for the history click that follows.
    EXPECT_EQ(pushed,
              QStringList{u"/market/vazez-live?url=https%3A%2F%2Fwww.whatnot.com%2Flive%2Fabc-123"_s});
    click(u"vazezHistory"_s);
    EXPECT_EQ(pushed.last(), u"/vault/snipes"_s);
}

TEST_F(VazezScreenTest, ThePricedCardLeadsOn) {
    VazezScreen& screen = open();
    type(u"vazezQuery"_s, u"Bugout 535"_s);
    click(u"vazezCheck"_s);
    ASSERT_TRUE(waitFor([&] { return prices.size() == 1; }));
    prices.complete(pricedQuote());
    ASSERT_TRUE(waitFor([&] { return shown(u"vazezResultCard"_s); }));
    // Column 0 holds the sold prices and column 1 retail, in the order the card model adds them.
    EXPECT_EQ(find<QLabel>(u"vazezPriceColumn0Value"_s).text(), u"$142"_s);
    EXPECT_EQ(find<QLabel>(u"vazezPriceColumn0Detail"_s).text(), u"$118\u2013$165"_s);
    EXPECT_EQ(find<QLabel>(u"vazezPriceColumn1Detail"_s).text(), u"3 comps"_s);
    EXPECT_TRUE(shown(u"vazezConfidenceChip"_s));
    EXPECT_FALSE(shown(u"vazezExtensionHint"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vazez_priced"_s));
    click(u"vazezOpenInMarket"_s);
    // Brand and model become separate path segments, with the space written as %20.
    EXPECT_EQ(pushed.last(), u"/market/brands/Benchmade/Bugout%20535"_s);
    click(u"vazezListing"_s);
    EXPECT_EQ(opened.last(), u"https://www.ebay.com/itm/123"_s);
    click(u"vazezCheckAnother"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"vazezResultCard"_s); }));
    // Besides hiding the card, checking another item has to return the controller to its idle
    // stage.
    EXPECT_EQ(screen.controller().state().stage, VazezStage::Idle);
}

// Builds the card and the floating button directly, without the screen, controller or services.
class VazezCardTest : public test::WidgetTest {};

TEST_F(VazezCardTest, VariantsFollowTheQuote) {
    // One quote with what the card should then contain: the column labels in order, and whether
    // the confidence chip, extension hint, market button and listing button exist.
    struct Case {
        const char* name;
        VazezQuote quote;
        QStringList columns;
        bool chip;
        bool hint;
        bool market;
        bool listing;
    };
    VazezQuote retailOnly;
    // No range and no sales count, so the column has a value but an empty detail line. Without
    // brand and model there is no market button either.
    retailOnly.retail = PriceBand{99, std::nullopt, std::nullopt, 0};
    retailOnly.message = u"Few sales yet."_s;
    VazezQuote both = pricedQuote();
    both.asking = PriceBand{150, std::nullopt, std::nullopt, 4};
    // Not a web address, so the card must leave out the listing button although a store address is
    // set.
    both.storeUrl = u"javascript:alert(1)"_s;
    // Named but without sold prices: the market button depends on brand and model, not on market
    // data. The empty retail column still appears beside the asking one.
    VazezQuote asking;
    asking.brand = u"Civivi"_s;
    asking.model = u"Elementum"_s;
    asking.asking = PriceBand{45, 40, 52, 9};
    VazezQuote unavailable;
    unavailable.source = u"unavailable"_s;
    unavailable.message = u"Pricing is resting."_s;
    const Case cases[] = {
        {"retail only", retailOnly, {vazez_card_text::kRetail}, false, true, false, false},
        {"market wins over asking",
         both,
         {vazez_card_text::kMarketSold, vazez_card_text::kRetail},
         true,
         false,
         true,
         false},
        {"asking", asking, {vazez_card_text::kAsking, vazez_card_text::kRetail}, false, true, true, false},
        {"unavailable", unavailable, {}, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& card = show(
            std::make_unique<VazezResultCard>(c.quote, std::nullopt, u"typed"_s, VazezResultCard::Actions{}));
        QStringList columns;
        // Looks one index past the two columns the model can produce, so an unexpected third would
        // show up in the comparison. The accessible name starts with the label followed by ": ",
        // and only that label is kept.
        for (int i = 0; i < 3; ++i)
            if (auto* column = card.findChild<QWidget*>(u"vazezPriceColumn"_s + QString::number(i)))
                columns << column->accessibleName().section(u": "_s, 0, 0);
        EXPECT_EQ(columns, c.columns);
        // These parts are created only when needed, so the checks are for existence rather than
        // visibility.
        EXPECT_EQ(card.findChild<QWidget*>(u"vazezConfidenceChip"_s) != nullptr, c.chip);
        EXPECT_EQ(card.findChild<QWidget*>(u"vazezExtensionHint"_s) != nullptr, c.hint);
        EXPECT_EQ(card.findChild<QWidget*>(u"vazezOpenInMarket"_s) != nullptr, c.market);
        EXPECT_EQ(card.findChild<QWidget*>(u"vazezListing"_s) != nullptr, c.listing);
    }
}

TEST_F(VazezCardTest, TheFabOpensTheSheetThatStartsACapture) {
    QStringList went;
    auto haptics = std::make_shared<Haptics>();
    auto host = std::make_unique<QWidget>();
    host->resize(800, 600);
    // The host owns the button through Qt's parent link, so the raw pointer stays usable after the
    // host is moved into show().
    auto* fab = new VazezFab(
        true, [&went](QString location) { went << location; }, haptics, host.get());
    EXPECT_EQ(fab->transitionTag(), u"vazez-fab-mini"_s);
    EXPECT_EQ(fab->toolTip(), vazez_card_text::kFabTooltip);
    show(std::move(host));
    click(u"vazezFab"_s);
    // Searches from the top-level window, because the sheet need not be a child of the shown
    // widget.
    ASSERT_TRUE(waitFor([&] { return root().window()->findChild<QWidget*>(u"vazezFabScan"_s) != nullptr; }));
    // The haptics object is shared with the button, which lets the test read back that opening the
    // sheet gave exactly one feedback.
    EXPECT_EQ(haptics->feedbacks(), std::vector{HapticFeedback::SelectionClick});
    click(u"vazezFabScan"_s);
    ASSERT_TRUE(waitFor([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went, QStringList{u"/market/vazez?pick=1"_s});
}

} // namespace
} // namespace dadav
