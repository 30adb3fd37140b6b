// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/desktop_edition.h"
#include "features/vazez/vazez_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;
struct DesktopFile;

namespace vazez_text {
inline const QString kTitle = QStringLiteral("Vazez");
inline const QString kHistoryTooltip = QStringLiteral("Vazez history");
inline const QString kCaption = QStringLiteral("Live Valuation");
inline const QString kIntro =
    QStringLiteral("Capture a Whatnot or eBay lot and get its resale value instantly.");
inline const QString kCapture = QStringLiteral("Capture screen area");
inline const QString kSelecting = QStringLiteral("Selecting area\u2026");
inline const QString kOpenScreenshot = QStringLiteral("Open screenshot");
inline const QString kCaptureNote = onDesktop(
    {.windows = u"Select the auction area, then review the screenshot. Vazez uses up to 3 credits. "
                u"Windows Snipping Tool copies the capture to your clipboard.",
     .linuxDesktop = u"Select the auction area, then review the screenshot. Vazez uses up to 3 credits. "
                     u"Your desktop's screenshot tool copies the capture to your clipboard."});
inline const QString kManualSearch = QStringLiteral("Manual search");
inline const QString kQueryHint = QStringLiteral("e.g. brand + model");
inline const QString kCheck = QStringLiteral("Check \u00B7 2 cr");
inline const QString kWatchTitle = QStringLiteral("That's a live show link");
inline const QString kWatchText = QStringLiteral(
    "A link only carries the show's cover art \u2014 never the lot on camera. Watch the stream "
    "here and check the live frame instead.");
inline const QString kWatchButton = QStringLiteral("Watch & check prices");
inline const QString kResolving = QStringLiteral("Reading the shared link\u2026");
inline const QString kAnalyzing = QStringLiteral("Analyzing this shot");
inline const QString kCaptured = QStringLiteral("Captured screenshot");
inline const QString kIdentifying = QStringLiteral("Identifying the knife\u2026");
inline const QString kPricing = QStringLiteral("Pulling live market value\u2026");
inline const QString kDropHint = QStringLiteral("Drop a screenshot anywhere here to review it");
inline const QString kDropBusy = QStringLiteral("Finish the current Vazez capture first");
inline const QString kDropAction = QStringLiteral("Review screenshot");
inline const QString kRefundedNote = QStringLiteral(
    "No identification credit used. Confirm the name to check its value, or try another screenshot.");
inline const QString kNotRefundedNote = QStringLiteral(
    "The identification credit couldn't be refunded automatically. Confirm the name to check its "
    "value, or try another screenshot.");
inline const QString kValueThis = QStringLiteral("Yes, value this \u00B7 2 cr");
inline const QString kCorrectName = QStringLiteral("Correct name");
inline const QString kEnterName = QStringLiteral("Enter name");
inline const QString kNewScreenshot = QStringLiteral("New screenshot");
inline const QString kNoScreenshot =
    QStringLiteral("No screenshot captured. You can try again or drop an existing screenshot.");
inline const QString kCaptureFailed =
    QStringLiteral("Screen capture could not finish. Try again or drop a screenshot here.");
inline const QString kPickFailed = QStringLiteral("Could not open that screenshot. Please try again.");
inline const QString kReadFailed = QStringLiteral("Could not open that screenshot.");
inline const QString kUnreadable = QStringLiteral("Could not read that screenshot. Try PNG or JPEG.");
inline const QString kReviewTitle = QStringLiteral("Review Vazez screenshot");
inline const QString kReviewText = QStringLiteral("This screenshot and any entered hint will be sent for "
                                                  "identification and pricing. Uses up to 3 credits.");
inline const QString kReviewSend = QStringLiteral("Vazez \u00B7 up to 3 credits");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kEdcUnpinned = QStringLiteral(
    "That looks like a knife, but I can't pin the exact model. Try a clearer shot or type it in.");
inline const QString kNoKnife =
    QStringLiteral("Couldn't read a knife in that image. Try a sharper screenshot or type the name.");
inline const QString kOutOfCredits = QStringLiteral("You're out of credits.");
inline const QString kSlowDown = QStringLiteral("Slow down a moment and try again.");
inline const QString kConfirmTitle = QStringLiteral("Confirm the item");
inline const QString kBrandAndModel = QStringLiteral("Brand and model");
inline const QString kEnterBrandAndModel = QStringLiteral("Enter the brand and model.");
inline const QString kGetValue = QStringLiteral("Get value \u00B7 2 credits");
} // namespace vazez_text

enum class VazezStage { Idle, Identifying, Pricing, Done, Error };

// The values a price-check page is built with, from its route: the intake's hint or "q", the
// intake's image, "pick=1" and "capture".
struct VazezScreenValues {
    std::optional<QString> query;
    std::optional<QByteArray> image;
    bool autoPick = false;
    std::optional<QString> capture;

    // From the page's arguments "hint", "image", "picker" and "capture".
    [[nodiscard]] static VazezScreenValues fromArguments(const QVariantMap& arguments);
};

struct VazezCheckState {
    VazezStage stage = VazezStage::Idle;
    QString query;
    std::optional<QString> message;
    std::optional<VazezIdentity> identity;
    std::optional<VazezQuote> quote;
    std::optional<QByteArray> frame;
    std::optional<QString> watchLink;
    bool capturing = false;
    bool resolving = false;

    [[nodiscard]] bool busy() const {
        return stage == VazezStage::Identifying || stage == VazezStage::Pricing;
    }
    // An image the server looked at and could not name.
    [[nodiscard]] bool unidentified() const { return identity && !identity->identified; }
};

// Where a live show is watched: "/market/vazez-live?url=" and the link, encoded.
[[nodiscard]] QString vazezWatchLocation(const QString& link);
// True for a link to a live show of the Whatnot site ("/s/…" or "/live/…").
[[nodiscard]] bool isVazezLiveShowLink(const QString& link);
// An item name read from a retailer's or eBay's link path, or none.
[[nodiscard]] std::optional<QString> vazezTitleFromSlug(const QString& link);
// The error panel's sentence for a failure of a check.
[[nodiscard]] QString vazezFailureText(const std::exception_ptr& error);

// The price check's stage machine, callable without a window: starts, new values, capture, pick,
// review, image and name checks, link handling and reset. The screen owns it; once it is gone every
// running step stops after its await (the credit refresh still runs).
class VazezCheckController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<VazezIdentity>(QByteArray jpeg, std::optional<QString> hint)> identify;
        std::function<QCoro::Task<VazezQuote>(QString title)> price;
        std::function<QCoro::Task<std::optional<VazezResolved>>(QString link)> resolveUrl;
        // The bytes at a resolved picture address; any failure counts as none.
        std::function<QCoro::Task<QByteArray>(QString url)> downloadImage;
        // Reads the credit balance again; never fails.
        std::function<QCoro::Task<void>()> refreshCredits;
        // A clipped screen area, none when nothing was clipped; FormatError carries the sentence.
        std::function<QCoro::Task<std::optional<QByteArray>>()> captureRegion;
        std::function<QCoro::Task<std::optional<DesktopFile>>()> pickScreenshot;
        std::function<QCoro::Task<QByteArray>(DesktopFile file)> readScreenshot;
        // The image as a JPEG of at most 1600 pixels, none when it does not decode.
        std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray bytes)> transcode;
        // Whether a review may open now: the screen is shown and its route is the current one.
        std::function<bool()> canReview;
        // The review dialog: true to send.
        std::function<QCoro::Task<bool>(QByteArray jpeg)> confirmReview;
        // The correct-name dialog: the trimmed name, none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString initial)> askName;
        std::function<void()> clearSnackBars;
        std::shared_ptr<Haptics> haptics;
    };

    VazezCheckController(Services services, VazezScreenValues values, QObject* parent = nullptr);
    ~VazezCheckController() override;

    [[nodiscard]] const VazezCheckState& state() const { return m_state; }
    // What the member typed; a check reads it from here.
    void setQuery(const QString& text);

    // The deferred part of the start (after the first frame): the review of a given image, a given
    // link, or the capture of "pick=1".
    QCoro::Task<void> start();
    // New values for the open screen (a replaced page of the same route).
    QCoro::Task<void> receive(VazezScreenValues values);

    QCoro::Task<void> captureDesktop();
    QCoro::Task<void> pick();
    QCoro::Task<void> reviewImage(QByteArray bytes);
    QCoro::Task<void> runImage(QByteArray jpeg, std::optional<QString> hint);
    QCoro::Task<void> runQuery();
    QCoro::Task<void> correctName(QString initial);
    QCoro::Task<void> resolveShared(QString link);
    // "Yes, value this": the suggested name goes into the field and is priced.
    QCoro::Task<void> valueSuggestion();
    // A dropped file, as the drop zone hands it.
    QCoro::Task<void> dropped(QByteArray bytes);
    // "Check another": back to idle from a result.
    void reset();

Q_SIGNALS:
    void changed();
    void snackBar(const QString& text);
    // The query field loses the keyboard focus as a name check starts.
    void queryFocusOff();

private:
    void showQuote(const VazezQuote& quote);
    void failWith(const std::exception_ptr& error);
    void playError();
    void refreshCreditsNow();
    void setState(VazezCheckState next);

    Services m_services;
    VazezScreenValues m_values;
    VazezCheckState m_state;
};

} // namespace dadav
