// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/collection_photo_consent_controller.h"

#include "core/api/api_exception.h"
#include "core/backend/session_providers.h"
#include "core/media/media_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/contribution_upload.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_providers.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <utility>

namespace dadav {

namespace {

// Keeps the state behind granting or withdrawing permission for an item's cover photo. The setters
// and both coroutines consult view(), which combines the members with the current account,
// connection and queue of writes. loadLatest() reads the item again and takes over its stamp.
// save() sends the choice with that stamp, records the answer and then reads the item back. Both
// coroutines hold the busy flag across their awaits, and test a QPointer afterwards, before they
// touch a member. Failures become message texts here, with a conflict handled apart from the rest.
QString consentFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (e.status() == 409)
            return kConsentStale;
        if (e.error() == QStringLiteral("photo_not_eligible"))
            return kConsentIneligible;
    } catch (...) {
    }
    return kConsentUnconfirmed;
}

// A conflict marks the state stale, which turns saveEnabled off until loadLatest() succeeds. Other
// failures leave it on for another attempt. The exception has to be rethrown because an
// exception_ptr cannot be inspected directly.
bool isConsentConflict(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.status() == 409;
    } catch (...) {
        return false;
    }
}

} // namespace

CollectionPhotoConsentController::CollectionPhotoConsentController(ProviderContainer& container, Knife item,
                                                                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_row(std::move(item)) {
    // Choice and confirmed value start equal, so there is nothing to save until the switch is
    // moved.
    m_confirmed = m_row.coverImageShareable;
    m_choice = m_confirmed;
    m_baseline = m_row.updatedAt;
    // The listeners carry no state of their own: they announce a change, and whoever receives it
    // calls view() again.
    const auto follow = [this](const auto&, const auto&) { Q_EMIT changed(); };
    container.listen(this, currentUserIdProvider, follow);
    container.listen(this, isOnlineProvider, follow);
    container.listen(this, vaultOutboxProvider, follow);
}

bool CollectionPhotoConsentController::isOwner() const {
    const auto member = readOr(m_container, currentUserIdProvider, std::optional<QString>());
    // With nobody signed in the optional is empty and the result is false.
    return member && *member == m_row.userId;
}

bool CollectionPhotoConsentController::isOnline() const {
    return readOr(m_container, isOnlineProvider, false);
}

PhotoConsentView CollectionPhotoConsentController::view() const {
    PhotoConsentView v;
    v.title = QString(m_row.brand + u' ' + m_row.model).trimmed();
    v.choice = m_choice;
    v.confirmed = m_confirmed;
    v.rightsAccepted = m_rightsAccepted;
    v.busy = m_busy;
    v.stale = m_stale;
    v.owner = isOwner();
    v.online = isOnline();
    AsyncValue<std::vector<VaultMutation>> queue;
    // An exception while reading the queue becomes an error value, so it shows up as outboxFailed
    // and does not escape from view().
    try {
        queue = m_container.read(vaultOutboxProvider);
    } catch (...) {
        queue = AsyncValue<std::vector<VaultMutation>>::error(std::current_exception());
    }
    v.outboxLoading = queue.isLoading();
    v.outboxFailed = queue.isError();
    v.pending = queue.isData() && detailPending(*queue.valueOrNull(), m_row.id);
    // A queue that is still loading or has failed counts as unsafe too. Editing stays locked until
    // it is known that no write for this item is waiting.
    const bool pendingSafe = queue.isData() && !v.pending;
    v.hasBaseline = m_baseline.has_value();
    v.eligible =
        isContributionUpload(m_row.coverImageUrl, readOr(m_container, memberMediaProjectProvider, QUrl()));
    v.canEdit = v.owner && v.online && !m_busy && pendingSafe;
    // Switching on needs an eligible cover; switching off is always allowed.
    v.switchEnabled = v.canEdit && (v.eligible || m_choice);
    // The declaration is asked for a new grant alone, not for a withdrawal or a permission that
    // already stands.
    v.showRights = m_choice && !m_confirmed;
    v.rightsEnabled = v.canEdit;
    v.showLoadLatest = m_stale || !v.hasBaseline;
    v.loadLatestEnabled = v.canEdit;
    // A grant needs an eligible cover and the ticked declaration; a withdrawal needs neither. With
    // choice and confirmed both true nothing differs, so saving stays off.
    v.saveEnabled = v.canEdit && !m_stale && v.hasBaseline && m_choice != m_confirmed &&
                    (!m_choice || (v.eligible && m_rightsAccepted));
    v.closeEnabled = !m_busy;
    v.error = m_error;
    v.notice = m_notice;
    return v;
}

void CollectionPhotoConsentController::setChoice(bool on) {
    const PhotoConsentView v = view();
    // For an ineligible cover whose choice is on, the switch is enabled but can go one way only.
    // Setting the value it already has returns early and so keeps the rights tick.
    if (!v.switchEnabled || (on && !v.eligible) || on == m_choice)
        return;
    m_choice = on;
    // The declaration belongs to one act of switching on, so any change of the switch clears it.
    m_rightsAccepted = false;
    m_notice.reset();
    Q_EMIT changed();
}

void CollectionPhotoConsentController::setRightsAccepted(bool accepted) {
    if (!view().rightsEnabled)
        return;
    m_rightsAccepted = accepted;
    Q_EMIT changed();
}

void CollectionPhotoConsentController::retryOutboxCheck() {
    if (!m_busy)
        m_container.invalidate(vaultOutboxProvider);
}

// Announces the change itself, so members set just before the call reach the listeners in the same
// signal.
void CollectionPhotoConsentController::setBusy(bool busy) {
    m_busy = busy;
    Q_EMIT changed();
}

// Does nothing unless the owner is online and the queue is known to hold no write for this item.
// The member's choice survives the reload, while the rights tick has to be given again.
QCoro::Task<void> CollectionPhotoConsentController::loadLatest() {
    const PhotoConsentView v = view();
    if (m_busy || !v.owner || !v.online || v.pending || v.outboxLoading || v.outboxFailed)
        co_return;
    QPointer<CollectionPhotoConsentController> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_row.id;
    m_error.reset();
    setBusy(true);
    // The exception is set aside so that the check for a destroyed controller comes first on
    // success and failure alike.
    std::exception_ptr failure;
    std::optional<Knife> fresh;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        fresh = co_await repository->get(id, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The account may have changed during the await, so ownership is tested again before the
    // fetched item is taken over.
    if (!failure && isOwner() && fresh && fresh->userId == m_row.userId) {
        m_row = *fresh;
        m_baseline = m_row.updatedAt;
        // If the stored permission now equals the kept choice, there is nothing left to save.
        m_confirmed = m_row.coverImageShareable;
        m_rightsAccepted = false;
        m_stale = false;
        m_notice = kConsentLoaded;
        container.invalidate(knifeProvider(id));
    } else if (failure && isOwner()) {
        m_error = kConsentLoadFailed;
    }
    setBusy(false);
}

QCoro::Task<void> CollectionPhotoConsentController::save() {
    const PhotoConsentView v = view();
    if (m_busy || !v.owner || !v.online || v.pending || v.outboxLoading || v.outboxFailed || !m_baseline ||
        m_choice == m_confirmed || (m_choice && (!v.eligible || !m_rightsAccepted)))
        co_return;
    QPointer<CollectionPhotoConsentController> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_row.id;
    // The values used across the awaits are copied first. Setting busy also locks the switch, so
    // the choice cannot move while the request runs.
    const bool choice = m_choice;
    m_error.reset();
    m_notice.reset();
    setBusy(true);

    std::exception_ptr failure;
    Json answer;
    try {
        const auto identify = container.read(identifyRepositoryProvider);
        // The baseline tells the server which version of the item this choice was made on; a 409
        // answer means the item has moved on.
        answer = co_await identify->syncCoverContribution(id, choice, *m_baseline);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a change of account the outcome is not shown, because it belongs to the previous
    // member.
    if (!isOwner()) {
        setBusy(false);
        co_return;
    }
    if (failure) {
        m_stale = isConsentConflict(failure);
        m_error = consentFailureText(failure);
        setBusy(false);
        co_return;
    }
    m_confirmed = choice;
    // The save itself moved the item's stamp. Without taking the new one, the next save would send
    // an outdated baseline.
    m_baseline = toQString(answer.at("updated_at").get<std::string>());
    if (choice) {
        // A missing status, or one other than "approved", is worded as being in review.
        const Json* status = json::member(answer, "status");
        const bool approved = status && status->is_string() && status->get<std::string>() == "approved";
        m_notice = approved ? kConsentApproved : kConsentInReview;
    } else {
        m_notice = kConsentWithdrawn;
    }
    // Shows the outcome while still busy, before the slower reading back.
    Q_EMIT changed();

    // The server set the permission; read the item back so that what is shown is what is stored.
    bool refreshed = false;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        const Knife fresh = co_await repository->get(id, true);
        if (!self)
            co_return;
        // Compares the stored cover and permission with what was just saved. On a difference the
        // state turns stale; otherwise the stamp just read becomes the baseline.
        if (isOwner() && fresh.userId == m_row.userId) {
            const bool changedAgain =
                fresh.coverImageUrl != m_row.coverImageUrl || fresh.coverImageShareable != choice;
            m_row = fresh;
            if (changedAgain) {
                m_stale = true;
                m_notice.reset();
                m_error = kConsentChangedAgain;
            } else {
                m_baseline = fresh.updatedAt;
            }
        }
        (void)co_await repository->list(true);
        if (!self)
            co_return;
        if (isOwner()) {
            container.invalidate(knifeProvider(id));
            container.invalidate(vaultListProvider);
        }
        refreshed = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    // The permission is already saved here, so m_confirmed stays as it is. The state becomes stale
    // and the text speaks of the refresh, not of the save.
    if (!refreshed && isOwner()) {
        m_stale = true;
        m_error = kConsentRefreshFailed;
    }
    setBusy(false);
}

} // namespace dadav
