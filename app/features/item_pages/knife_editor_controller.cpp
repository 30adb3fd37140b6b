// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/knife_editor_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/media/media_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/time/timestamp.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/service_failure.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_write_routing.h"

namespace dadav {

namespace {

// Loads a piece for the editor and carries a save from the focused field's last commit to the
// opening of the saved item's page. save() checks the form, builds one write map from the state
// and inserts or updates through the vault repository; online it then asks for spec votes and
// syncs the cover permission. A conflict takes the same map to keepConflictForReview(), and other
// write failures leave the form open with a message. The screen can close during an await, so
// mounted() is asked again before the view is used.
void playError(ProviderContainer& container) {
    // The pattern outlives the call; the task keeps the haptics alive until it ends.
    if (const auto haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>()))
        runDetached([](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(haptics),
                    QStringLiteral("error haptic failed"));
}

// Tries the most specific wording first: the vault's own message, then a service failure's
// sentence, then the general description. Rethrowing is how the type behind the pointer is found.
QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultException& e) {
        return e.message();
    } catch (...) {
    }
    if (std::optional<QString> message = serviceFailureMessage(error))
        return *message;
    return describeUiError(error);
}

// Needs a non-null pointer, because rethrowing a null one is undefined. save() calls it only after
// its catch has filled the failure.
bool isConflict(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultEditConflictException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

const FutureProviderFamily<Knife, QString> knifeEditorProvider(
    [](Ref& ref, const QString& id) -> QCoro::Task<Knife> {
        const bool online = ref.watch(isOnlineProvider);
        const std::shared_ptr<VaultRepository> repository = ref.watch(vaultRepositoryProvider);
        co_return co_await knifeOrShown(ref, repository, id, online);
    },
    {.name = "knifeEditorProvider", .autoDispose = true});

KnifeEditorController::KnifeEditorController(ProviderContainer& container, std::optional<QString> id)
    : m_container(container)
    , m_id(std::move(id)) {}

// Prefers the repository's clock, so the stamp follows the same time source as the vault, and
// falls back to the system clock.
QString KnifeEditorController::nowText() const {
    const auto repository = readOr(m_container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
    const Clock* clock = repository ? repository->services().clock : nullptr;
    const Timestamp now = (clock ? *clock : Clock::system()).nowUtc();
    // Whole milliseconds and "Z": the form the value columns are stamped with.
    return now.toIsoString(Timestamp::Precision::Millis);
}

Json KnifeEditorController::writeMap() const {
    return knifeEditorWriteMap(m_state, nowText(), readOr(m_container, memberMediaProjectProvider, QUrl()));
}

// The view is taken by value, so its callbacks live in the coroutine frame across the awaits. The
// controller itself must outlive the returned task.
QCoro::Task<void> KnifeEditorController::save(KnifeEditorSaveView view) {
    if (m_state.busy)
        co_return;
    // Text still being typed reaches the state only through this commit; without it, validation
    // and the write would miss the last edit.
    co_await view.commitFocusedField();
    if (!view.mounted())
        co_return;
    if (!view.validate()) {
        playError(m_container);
        co_return;
    }
    // A date of blanks counts as missing.
    if (m_state.sold && m_state.soldAt.value_or(QString()).trimmed().isEmpty()) {
        playError(m_container);
        view.snack(editor_texts::kSaleDateMissing);
        co_return;
    }
    // Set after the checks, so a refused form has nothing to release.
    m_state.busy = true;
    view.changed();
    // Built once: edits made during the awaits stay out of this save, and a conflict keeps exactly
    // what was sent.
    const Json map = writeMap();
    // Carried out of the try block because a catch handler cannot co_await.
    std::exception_ptr failure;
    QString itemId = m_id.value_or(QString());
    try {
        const std::shared_ptr<VaultRepository> repository = m_container.read(vaultRepositoryProvider);
        std::optional<Knife> saved;
        if (!m_id) {
            Knife fresh = blankEditorBase(m_state, map).copyWithMap(map);
            saved = co_await repository->insert(std::move(fresh));
            itemId = saved->id;
        } else {
            // The version the form was filled from guards the update against overwriting a newer
            // row.
            std::optional<QString> expected;
            if (m_state.base)
                expected = m_state.base->updatedAt;
            saved = co_await repository->update(*m_id, map, expected);
        }
        if (!view.mounted())
            co_return;
        QString notice;
        if (m_container.read(isOnlineProvider)) {
            const auto identify = m_container.read(identifyRepositoryProvider);
            // Runs beside the save. The repository and id are parameters, not captures: parameters
            // are copied into the coroutine frame, while the temporary lambda's captures would be
            // gone after the first suspension.
            runDetached(
                [](std::shared_ptr<IdentifyRepository> repo, QString id) -> QCoro::Task<void> {
                    try {
                        co_await repo->submitSpecVotes(id);
                    } catch (...) {
                        logUiError(QStringLiteral("Submit catalog spec votes failed"),
                                   std::current_exception());
                    }
                }(identify, itemId),
                QStringLiteral("Submit catalog spec votes failed"));
            const bool consent = map.value("cover_image_shareable", false);
            std::exception_ptr permission;
            try {
                std::optional<QString> baseline;
                if (saved)
                    baseline = saved->updatedAt;
                // A missing or unreadable version ends in the same "unconfirmed" notice as a
                // failed call, since this exception carries no status 409.
                if (!baseline || !Timestamp::tryParse(baseline->toStdString()))
                    throw std::runtime_error("Missing saved photo baseline");
                (void)co_await identify->syncCoverContribution(itemId, consent, *baseline);
            } catch (...) {
                permission = std::current_exception();
            }
            if (permission) {
                logUiError(QStringLiteral("Sync cover contribution failed"), permission);
                bool changed = false;
                try {
                    std::rethrow_exception(permission);
                } catch (const ApiException& e) {
                    changed = e.status() == 409;
                } catch (...) {
                }
                notice = changed ? editor_texts::kPermissionChanged : editor_texts::kPermissionUnconfirmed;
            } else {
                // The permission is confirmed by now, so a failed re-read costs a notice and not
                // the save.
                try {
                    (void)co_await repository->get(itemId, true);
                } catch (...) {
                    notice = editor_texts::kPermissionNotRefreshed;
                }
            }
        }
        if (!view.mounted())
            co_return;
        if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
            haptics->heavyImpact();
        // Dropped before the notice and the page, so that neither the list nor the item page goes
        // on showing the copy from before the save.
        m_container.invalidate(vaultListProvider);
        m_container.invalidate(knifeProvider(itemId));
        if (!notice.isEmpty()) {
            co_await view.savedNotice(notice);
            if (!view.mounted())
                co_return;
        }
        view.openItem(itemId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isConflict(failure)) {
        playError(m_container);
        if (!view.mounted() || !m_id)
            co_return;
        co_await keepConflictForReview(view, map);
        co_return;
    }
    playError(m_container);
    if (!view.mounted())
        co_return;
    // Released so that the member can correct the form and save again.
    m_state.busy = false;
    view.changed();
    view.snack(editor_texts::kSaveFailed + failureText(failure));
}

QCoro::Task<void> KnifeEditorController::keepConflictForReview(KnifeEditorSaveView view, Json map) {
    const QString id = *m_id;
    // Plain statements, no conditional expressions: GCC 12 mishandles the lifetime of such
    // temporaries in coroutine frames.
    std::optional<QString> owner;
    std::optional<QString> expected;
    if (m_state.base) {
        owner = m_state.base->userId;
        expected = m_state.base->updatedAt;
    }
    std::exception_ptr failure;
    try {
        const auto repository = m_container.read(vaultRepositoryProvider);
        // Stored before the review opens, together with its owner and the version it was based on.
        co_await repository->saveConflictedEditForReview(id, map, owner, expected);
        if (!view.mounted())
            co_return;
        m_state.busy = false;
        view.changed();
        co_await view.pendingReview();
        if (!view.mounted())
            co_return;
        // Asked only after the review has closed, since the member may have resolved or discarded
        // the edit there.
        const bool stillWaiting =
            co_await m_container.read(vaultOutboxStoreProvider)->contains(owner.value_or(QString()), id);
        if (!view.mounted())
            co_return;
        const bool reload = co_await view.askReload(stillWaiting);
        if (!reload || !view.mounted())
            co_return;
        // Listened to while it is read, so that the released copy is not dropped under the await.
        const ProviderListener hold =
            m_container.listen(knifeEditorProvider(id), [](const auto&, const auto&) {});
        // Without this the future could hand back the copy loaded earlier instead of a fresh read.
        m_container.invalidate(knifeEditorProvider(id));
        const Knife fresh = co_await m_container.future(knifeEditorProvider(id));
        if (!view.mounted())
            co_return;
        // Cleared before the refill. The reloaded item becomes the new base, so the next save is
        // guarded by its version.
        m_state.hydrated = false;
        hydrateKnifeEditor(m_state, fresh);
        view.refilled();
        co_return;
    } catch (...) {
        // Covers a failure to store the edit as well as one during the review or the reload.
        failure = std::current_exception();
    }
    if (!view.mounted())
        co_return;
    m_state.busy = false;
    view.changed();
    view.snack(editor_texts::kFormKept + pendingVaultReviewErrorMessage(failure));
}

} // namespace dadav
