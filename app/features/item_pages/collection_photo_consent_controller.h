// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace dadav {

// Declares what a permission dialog needs: a snapshot of its state, its message texts and the
// controller that produces both. The caller changes something through a setter or a coroutine,
// receives changed() and calls view() for a new snapshot. A snapshot does not update itself, so an
// old one must not be kept across a change.
class ProviderContainer;
class ProviderSubscription;

// What the publication-permission dialog shows, derived on every change.
struct PhotoConsentView {
    QString title;
    // The choice is the switch position and confirmed is the last value known from the server.
    // Choice true with confirmed false is a grant that has not been saved.
    bool choice = false;
    bool confirmed = false;
    bool rightsAccepted = false;
    bool busy = false;
    bool stale = false;
    bool owner = false;
    bool online = false;
    // Also false while the queue is loading or has failed, so it says something only together with
    // the two flags below.
    bool pending = false;
    bool outboxLoading = false;
    bool outboxFailed = false;
    // True when the item has an update stamp to send with a save.
    bool hasBaseline = false;
    bool eligible = false;
    // Combines owner, online, not busy and a queue known to hold nothing for this item. The
    // enabled flags below build on it, apart from closeEnabled.
    bool canEdit = false;
    bool switchEnabled = false;
    bool showRights = false;
    bool rightsEnabled = false;
    // Set for a stale state or a missing baseline, even if the button cannot be used at the
    // moment.
    bool showLoadLatest = false;
    bool loadLatestEnabled = false;
    bool saveEnabled = false;
    bool closeEnabled = true;
    std::optional<QString> error;
    std::optional<QString> notice;
};

// This text and those up to kConsentNoBaseline explain a gating flag. view() does not put them
// into error or notice, so the caller picks them from the flags.
inline const QString kConsentNotEligible = QStringLiteral(
    "Only an uploaded item cover photo can be contributed. Existing permission can still be withdrawn.");
inline const QString kConsentPending = QStringLiteral(
    "Sync or review this piece\u2019s saved changes before changing photo permission. Close this "
    "dialog and use Review on the pending-changes banner.");
inline const QString kConsentChecking = QStringLiteral("Checking this piece for saved changes\u2026");
inline const QString kConsentOutboxFailed = QStringLiteral(
    "Saved changes could not be checked. Nothing was changed. Retry before changing photo permission.");
inline const QString kConsentNotOwner = QStringLiteral(
    "Your account changed. Close this dialog and reopen the piece from your current collection.");
inline const QString kConsentOffline =
    QStringLiteral("Photo permission changes require a connection and are not queued offline.");
inline const QString kConsentNoBaseline = QStringLiteral("Load the latest photo before changing permission.");
// From here on the controller sets the texts itself, as a notice or as an error.
inline const QString kConsentLoaded =
    QStringLiteral("Latest photo loaded. Review your choice before saving.");
inline const QString kConsentLoadFailed =
    QStringLiteral("Could not load the latest photo. Your choice is still here.");
inline const QString kConsentApproved =
    QStringLiteral("Permission saved. This photo is approved for catalog display.");
inline const QString kConsentInReview =
    QStringLiteral("Permission saved. Catalog display is subject to photo review.");
inline const QString kConsentWithdrawn =
    QStringLiteral("Permission withdrawn. This photo is no longer contributed to the catalog.");
inline const QString kConsentChangedAgain = QStringLiteral(
    "Permission was saved, but this photo changed again. Load the latest photo and review its permission.");
inline const QString kConsentRefreshFailed =
    QStringLiteral("Permission was saved, but the collection could not refresh. Load the latest photo to "
                   "refresh its display.");
inline const QString kConsentStale = QStringLiteral(
    "This photo changed elsewhere. Your choice is still here. Load the latest photo before trying again.");
inline const QString kConsentIneligible =
    QStringLiteral("This photo is not eligible for catalog contribution. Your choice is still here.");
inline const QString kConsentUnconfirmed =
    QStringLiteral("Could not confirm the permission change. Your choice is still here. Check your "
                   "connection and try again.");

// The state of the dialog that grants or withdraws the catalogue permission of one item's cover.
// Follows the signed-in member, the online flag and the member's queued writes; the permission is
// changed only through the web API and only counts once the server confirmed it.
class CollectionPhotoConsentController final : public QObject {
    Q_OBJECT
public:
    CollectionPhotoConsentController(ProviderContainer& container, Knife item, QObject* parent = nullptr);

    // Computed anew on each call from the members and the providers.
    [[nodiscard]] PhotoConsentView view() const;
    [[nodiscard]] const Knife& row() const { return m_row; }

    void setChoice(bool on);
    void setRightsAccepted(bool accepted);
    void retryOutboxCheck();
    QCoro::Task<void> loadLatest();
    // Returns without a request when its conditions are not met. The result is not returned but
    // found in view() afterwards.
    QCoro::Task<void> save();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool isOwner() const;
    [[nodiscard]] bool isOnline() const;
    void setBusy(bool busy);

    // Held by reference, so the container has to outlive the controller.
    ProviderContainer& m_container;
    Knife m_row;
    bool m_confirmed = false;
    bool m_choice = false;
    // The item's update stamp as text, sent with a save as the expected version. Empty means that
    // saving is blocked.
    std::optional<QString> m_baseline;
    bool m_rightsAccepted = false;
    bool m_busy = false;
    // Set by a conflict, by a cover that changed again after a save and by a failed reading back.
    // loadLatest() clears it.
    bool m_stale = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
};

} // namespace dadav
