// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/json/json.h"
#include "features/identify/identify_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dadav {

class Haptics;

namespace identify_text {
inline const QString kTitle = QStringLiteral("Identify");
inline const QString kOffline = QStringLiteral(
    "You're offline \u2014 Identify needs a connection. Add the piece manually now; it syncs later.");
inline const QString kUploading = QStringLiteral("Uploading photo\u2026");
inline const QString kIdle =
    QStringLiteral("Choose a photo of your EDC item, its box, or a barcode \u2014 the "
                   "Curator reads it and fills in the specs.");
inline const QString kCostNote =
    QStringLiteral("Costs 1 credit \u2014 and nothing at all if it can't verify what it found.");
inline const QString kIdentifyThisPhoto = QStringLiteral("Identify this photo \u00B7 1 credit");
inline const QString kIdentifying = QStringLiteral("Identifying\u2026");
inline const QString kTakePhoto = QStringLiteral("Take a camera photo \u00B7 1 credit");
inline const QString kChooseFile = QStringLiteral("Choose a photo file");
inline const QString kEnterManually = QStringLiteral("Enter manually");
inline const QString kAccountChanged = QStringLiteral("Your account changed. Reopen identification.");
inline const QString kCouldNotOpen = QStringLiteral("Could not open this photo.");
inline const QString kNoMatch =
    QStringLiteral("Couldn't identify this one. Try a sharper photo or enter it manually.");
inline const QString kNotReachable =
    QStringLiteral("Photo identification could not reach DADAV. Update the app and try again.");
inline const QString kFailed = QStringLiteral("Couldn't identify that photo. Try again.");
inline const QString kRefunded = QStringLiteral("Credit refunded \u2014 thanks for the correction.");
inline const QString kConfirmTitle = QStringLiteral("Did DADAV get it right?");
inline const QString kPossibleMatch = QStringLiteral("Possible match");
inline const QString kNotChargedNote = QStringLiteral("This was not verified, so nothing was charged.");
inline const QString kRefundPendingNote =
    QStringLiteral("This was not verified. Your credit refund is pending.");
inline const QString kReject = QStringLiteral("No, enter it myself");
inline const QString kAccept = QStringLiteral("Yes, use this");
inline const QString kAskTitle = QStringLiteral("What was it actually?");
inline const QString kAskText =
    QStringLiteral("Tell us the make and model. If we charged you for this one, the credit goes back \u2014 "
                   "and the next scan of one of these gets better.");
inline const QString kBrand = QStringLiteral("Brand");
inline const QString kModel = QStringLiteral("Model");
inline const QString kSkip = QStringLiteral("Skip");
inline const QString kSave = QStringLiteral("Save");
} // namespace identify_text

// The waiting text for tick `n` of an identification: the list wraps after twenty, for any n.
[[nodiscard]] QString identifyQuip(qint64 n);
// The confirmation's first line: the draft's non-blank "brand", "model" and "variant", joined by " · ".
[[nodiscard]] QString identifyHeadline(const Json& draft);
// Whether the confirmation shows tested hardness: a draft without a category, or a knife.
[[nodiscard]] bool identifyShowsHardness(const Json& draft);
// An item draft as the editors' route extra takes it.
[[nodiscard]] QVariantMap identifyDraftVariant(const Json& draft);

enum class IdentifySource { Camera, PhotoFile };

// What the identify screen shows and does, callable without a window: the upload, the
// identification, the member's verdict, the feedback in the background and the exit with the draft.
// The screen owns it; once it is gone every running step stops silently after its await.
class IdentifyController final : public QObject {
    Q_OBJECT
public:
    struct Names {
        std::optional<QString> brand;
        std::optional<QString> model;
    };

    struct Services {
        std::function<std::optional<QString>()> currentUserId;
        std::function<bool()> isOnline;
        std::function<QCoro::Task<QString>(QByteArray bytes, QString ext, std::optional<QString> userId)>
            upload;
        std::function<QCoro::Task<IdentifyResult>(QString url, std::optional<QString> userId)> identify;
        std::function<QCoro::Task<bool>(bool confirmed, std::optional<QString> brand,
                                        std::optional<QString> model, std::optional<QString> userId,
                                        QString url, IdentifyResult result)>
            reportFeedback;
        // Reads the credit balance again; completes when the read is over.
        std::function<QCoro::Task<void>()> refreshCredits;
        // One camera photo, none when the member closed the dialog.
        std::function<QCoro::Task<std::optional<QByteArray>>()> takePhoto;
        // One photo file read as JPEG, none when cancelled; a FormatError carries the sentence.
        std::function<QCoro::Task<std::optional<QByteArray>>()> choosePhotoFile;
        std::function<QCoro::Task<bool>(IdentifyResult result)> confirmResult;
        std::function<QCoro::Task<Names>()> askWhatItWas;
        std::function<void(QString location, QVariant extra)> go;
        // Pick mode: closes the page with the draft as its result.
        std::function<void(QVariant result)> closeWithResult;
        std::shared_ptr<Haptics> haptics;
        Clock* clock = &Clock::system();
    };

    struct Options {
        std::optional<QByteArray> photo;
        bool pickMode = false;
        std::optional<QString> wishlistId;
    };

    static constexpr Clock::Duration kQuipInterval = std::chrono::seconds(3);

    IdentifyController(Services services, Options options, QObject* parent = nullptr);
    ~IdentifyController() override;

    // "idle", "uploading" or "thinking".
    [[nodiscard]] const QString& status() const { return m_status; }
    [[nodiscard]] bool busy() const { return m_status != QStringLiteral("idle"); }
    [[nodiscard]] qint64 quipCounter() const { return m_quipCounter; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_error; }
    [[nodiscard]] const Options& options() const { return m_options; }
    [[nodiscard]] bool online() const;
    // The line under the photo for the current state.
    [[nodiscard]] QString statusLine() const;
    // "/vault/new", or "/wishlist/new?list=<id>" with a wishlist id.
    [[nodiscard]] QString editorLocation() const;
    // Where the close button goes when there is nothing to go back to.
    [[nodiscard]] QString closeFallback() const;

    QCoro::Task<void> pick(IdentifySource source);
    QCoro::Task<void> identify(QByteArray bytes, QString extension);
    // The given photo, always as "jpg".
    QCoro::Task<void> identifyGivenPhoto();
    // Offline: the editor without a draft.
    void enterManually();

Q_SIGNALS:
    void changed();
    // A snack bar for the screen, while it is shown.
    void snackBar(const QString& text);

private:
    void setStatus(QString status);
    void setError(std::optional<QString> text);
    void startQuips();
    void stopQuips();
    void playError();
    void checkAccount(const std::optional<QString>& userId) const;
    void startFeedback(bool confirmed, Names names, std::optional<QString> userId, QString url,
                       IdentifyResult result);

    Services m_services;
    Options m_options;
    QString m_status = QStringLiteral("idle");
    qint64 m_quipCounter = 0;
    std::optional<QString> m_error;
    // Settles to stop the running quip timer.
    std::optional<Completer<void>> m_quipStop;
};

class IdentifyRepository;

// Fills the upload, the identification and the feedback of `services` with calls of `repository`,
// each holding the repository while it runs.
void useIdentifyRepository(IdentifyController::Services& services,
                           std::shared_ptr<IdentifyRepository> repository);

} // namespace dadav
