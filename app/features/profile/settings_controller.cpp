// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/settings_controller.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_providers.h"
#include "features/auth/auth_repository.h"
#include "features/profile/portfolio_visibility.h"
#include "features/profile/profile_providers.h"

#include <QPointer>

namespace dadav {

// Keeps the state of the settings form and carries the member's changes to the server. hydrate()
// fills the form from the loaded row, the setters change it in memory, and saveProfile() sends the
// profile fields together, while switches and photo uploads are written at once. changed()
// announces new state and snackBar() carries messages. Coroutines that use the state after an
// await hold a QPointer and test it first, because the controller may be destroyed meanwhile.
// handleInput() reduces typed text to the characters a handle may hold: "Knife Fan!" becomes
// "knifefan".
QString handleInput(const QString& typed) {
    QString kept;
    for (const QChar c : typed) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                             (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (allowed)
            kept.append(c.toLower());
    }
    // Cut after filtering, so dropped characters do not use up the 32.
    return kept.left(32);
}

SettingsController::SettingsController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

void SettingsController::selection() {
    m_container.read(hapticsProvider)->selectionClick();
}

void SettingsController::medium() {
    m_container.read(hapticsProvider)->mediumImpact();
}

void SettingsController::heavy() {
    m_container.read(hapticsProvider)->heavyImpact();
}

void SettingsController::fail(const QString& text) {
    // The haptic is a task of its own and runs detached, so the message does not wait for it.
    runDetached(m_container.read(hapticsProvider)->error(), QStringLiteral("settings: error haptic"));
    Q_EMIT snackBar(text);
}

void SettingsController::hydrate(const std::optional<Me>& me) {
    // Fills the form once. A later read of the row, such as the one after a save, must not
    // overwrite what the member is editing. Without a row the form stays open to be filled by the
    // next call.
    if (m_state.hydrated || !me)
        return;
    m_state.hydrated = true;
    m_state.handle = me->handle().value_or(QString());
    m_state.displayName = me->displayName().value_or(QString());
    m_state.bio = me->bio().value_or(QString());
    m_state.isPublic = me->isPublic();
    m_state.showcase = me->publicShowcase();
    m_state.avatarSource = me->avatarSource();
    m_state.avatarUrl = me->avatarUrl();
    m_state.sharePhotos = me->sharePhotosForIdentification();
    Q_EMIT changed();
}

void SettingsController::setHandle(const QString& typed) {
    m_state.handle = handleInput(typed);
    // Needed because the kept text may differ from the typed one: "A b" is held as "ab".
    Q_EMIT changed();
}

void SettingsController::setDisplayName(const QString& text) {
    // Stored without changed(), so listeners are not told of this edit. Outer spaces stay in the
    // state; updateProfile() trims them.
    m_state.displayName = text.left(64);
}

void SettingsController::setBio(const QString& text) {
    m_state.bio = text.left(280);
}

void SettingsController::setPublic(bool on) {
    m_state.isPublic = on;
    Q_EMIT changed();
}

void SettingsController::setShowcase(const QString& key) {
    // An empty key stands for the default, the same one ProfileEdit starts with.
    m_state.showcase = key.isEmpty() ? QStringLiteral("favorites") : key;
    Q_EMIT changed();
}

void SettingsController::useGravatar() {
    // Changes the source alone. The URL of an earlier upload stays in the state and goes along
    // with the next save.
    m_state.avatarSource = QStringLiteral("gravatar");
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::loadNewsletter() {
    QPointer<SettingsController> self(this);
    m_state.newsletterLoading = true;
    // Clears the last outcome, so a retry does not carry an old error while it loads.
    m_state.newsletterError.reset();
    m_state.emailUnavailable = false;
    Q_EMIT changed();
    const auto repository = m_container.read(profileRepositoryProvider);
    try {
        const bool subscribed = co_await repository->newsletterSubscription();
        if (!self)
            co_return;
        m_state.newsletter = subscribed;
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        // This refusal describes the account and is not a fault, so it sets a flag and is not
        // logged. Other API errors keep the server's message, and failures of any other kind get a
        // fixed sentence.
        if (e.status() == 400 && e.error() == u"email_unavailable") {
            m_state.emailUnavailable = true;
        } else {
            logUiError(QStringLiteral("Load newsletter status failed"), std::current_exception());
            m_state.newsletterError = e.message();
        }
    } catch (...) {
        if (!self)
            co_return;
        logUiError(QStringLiteral("Load newsletter status failed"), std::current_exception());
        m_state.newsletterError = QStringLiteral("Newsletter status is unavailable. Please try again.");
    }
    // Reached after success and after each handled failure, so loading ends in both cases.
    m_state.newsletterLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::loadCreatorAlerts() {
    QPointer<SettingsController> self(this);
    const auto repository = m_container.read(profileRepositoryProvider);
    // Matches the repository's own default: when the load fails, the switch shows on and the
    // failure is only logged.
    bool value = true;
    try {
        value = co_await repository->creatorVideoAlerts();
    } catch (...) {
        logUiError(QStringLiteral("Load creator alert preference failed"), std::current_exception());
    }
    if (!self)
        co_return;
    m_state.creatorAlerts = value;
    Q_EMIT changed();
}

// Shows the new value at once, writes it, and puts the old one back if the write throws. The
// pointers to members choose the value and the busy flag, so one body serves both the newsletter
// and the creator alerts. With the newsletter at false and on = true, the state reads true and
// busy during the write; a refused write returns it to false and sends the failure text.
QCoro::Task<void> SettingsController::toggle(std::optional<bool> SettingsFormState::*value,
                                             bool SettingsFormState::*busy, bool on,
                                             std::function<QCoro::Task<void>(bool)> write, QString logArea,
                                             QString failure) {
    QPointer<SettingsController> self(this);
    // Kept as an optional, so a switch whose value was not loaded goes back to unknown and not to
    // false.
    const std::optional<bool> old = m_state.*value;
    selection();
    m_state.*value = on;
    m_state.*busy = true;
    Q_EMIT changed();
    try {
        co_await write(on);
        if (self)
            medium();
    } catch (...) {
        // Logged ahead of the check on self, since logging needs nothing from the controller and
        // the failure should be recorded even if it is gone.
        logUiError(logArea, std::current_exception());
        if (self) {
            m_state.*value = old;
            fail(failure);
        }
    }
    if (!self)
        co_return;
    m_state.*busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::toggleNewsletter(bool on) {
    const auto repository = m_container.read(profileRepositoryProvider);
    // The repository is captured by value, and toggle() keeps the function in its own frame, so
    // the write does not depend on the controller staying alive.
    std::function<QCoro::Task<void>(bool)> write = [repository](bool value) {
        return repository->setNewsletterSubscription(value);
    };
    co_await toggle(&SettingsFormState::newsletter, &SettingsFormState::newsletterToggling, on,
                    std::move(write), QStringLiteral("Update newsletter preference failed"),
                    QStringLiteral("Couldn't update that newsletter setting. Please try again."));
}

QCoro::Task<void> SettingsController::toggleCreatorAlerts(bool on) {
    const auto repository = m_container.read(profileRepositoryProvider);
    std::function<QCoro::Task<void>(bool)> write = [repository](bool value) {
        return repository->setCreatorVideoAlerts(value);
    };
    co_await toggle(&SettingsFormState::creatorAlerts, &SettingsFormState::creatorToggling, on,
                    std::move(write), QStringLiteral("Update creator alert preference failed"),
                    QStringLiteral("Couldn't save that — try again."));
}

QCoro::Task<void> SettingsController::toggleSharePhotos(bool on) {
    QPointer<SettingsController> self(this);
    // sharePhotos is a plain bool and toggle() takes a pointer to an optional one, so the same
    // steps are written out here.
    const bool old = m_state.sharePhotos;
    const auto repository = m_container.read(profileRepositoryProvider);
    selection();
    m_state.sharePhotos = on;
    m_state.sharePhotosToggling = true;
    Q_EMIT changed();
    try {
        co_await repository->setSharePhotosForIdentification(on);
        if (self)
            medium();
    } catch (...) {
        logUiError(QStringLiteral("Update identification sharing failed"), std::current_exception());
        if (self) {
            m_state.sharePhotos = old;
            fail(QStringLiteral("Couldn't save that — try again."));
        }
    }
    if (!self)
        co_return;
    m_state.sharePhotosToggling = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::toggleHidePortfolio(bool hide) {
    QPointer<SettingsController> self(this);
    selection();
    m_state.portfolioToggling = true;
    Q_EMIT changed();
    try {
        // The switch says hide while the notifier holds show, hence the negation: hide = true sets
        // false. The value itself lives in the notifier, so this method keeps only the busy flag.
        co_await m_container.notifier(showPortfolioValueProvider).set(!hide);
        if (self)
            medium();
    } catch (...) {
        // The notifier has already put the flag and the device copy back.
        logUiError(QStringLiteral("Update portfolio visibility failed"), std::current_exception());
        if (self)
            fail(QStringLiteral("Couldn't save that preference. Please try again."));
    }
    if (!self)
        co_return;
    m_state.portfolioToggling = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::saveProfile() {
    // A save and an upload exclude each other. Both write the avatar columns, and a save running
    // beside an upload could put the previous URL back over the new one.
    if (m_state.saving || m_state.uploading)
        co_return;
    // Checked before the busy flag is set, so this early return leaves nothing to undo. An absent
    // URL and an empty one count the same.
    if (m_state.avatarSource == u"upload" && m_state.avatarUrl.value_or(QString()).isEmpty()) {
        fail(QStringLiteral("Choose an image or switch back to Gravatar"));
        co_return;
    }
    QPointer<SettingsController> self(this);
    m_state.saving = true;
    Q_EMIT changed();
    // Copies the form before the await, so edits made while the request runs do not change what is
    // sent.
    ProfileEdit edit;
    edit.avatarSource = m_state.avatarSource;
    edit.avatarUrl = m_state.avatarUrl;
    edit.bio = m_state.bio.trimmed();
    edit.displayName = m_state.displayName;
    edit.handle = m_state.handle;
    edit.isPublic = m_state.isPublic;
    edit.publicShowcase = m_state.showcase;
    const auto repository = m_container.read(profileRepositoryProvider);
    try {
        co_await repository->updateProfile(std::move(edit));
        if (self) {
            heavy();
            // updateProfile() does not run the repository's change callback, so the row is marked
            // stale here. The form itself is not refilled, because hydrate() ignores later rows.
            m_container.invalidate(meProvider);
            Q_EMIT snackBar(QStringLiteral("Profile saved"));
        }
    } catch (const ProfileUpdateException& e) {
        // The sentence is meant for the member and names something they can fix, so it is shown as
        // it stands and not logged.
        if (self)
            fail(QString::fromUtf8(e.what()));
    } catch (...) {
        logUiError(QStringLiteral("Save profile settings failed"), std::current_exception());
        if (self)
            fail(QStringLiteral("Couldn't save your profile. Please try again."));
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike; left set, it would make the check at the top turn
    // away later saves.
    m_state.saving = false;
    Q_EMIT changed();
}

void SettingsController::photoFailed(const std::exception_ptr& failure) {
    logUiError(QStringLiteral("Upload profile photo failed"), failure);
    try {
        // Rethrown only to sort it by type, as an exception_ptr cannot be inspected directly. A
        // FormatError carries text for the member; anything else gets the general sentence.
        std::rethrow_exception(failure);
    } catch (const FormatError& e) {
        fail(QString::fromUtf8(e.what()));
    } catch (...) {
        fail(QStringLiteral("Couldn't upload that photo. Please try again."));
    }
}

namespace {

// The bytes to send, or the failure that stops the upload; outside the coroutine, so that no
// picture outlives a throw inside its frame.
std::exception_ptr preparedAvatar(const std::function<AvatarUpload()>& prepare, QByteArray& bytes,
                                  AvatarUploadType& type) {
    try {
        AvatarUpload upload = prepare();
        // A re-encoded photo may come out larger than the file was.
        if (upload.bytes.size() > kAvatarMaxBytes)
            throw FormatError(QStringLiteral("Max 5 MB."));
        // Reached only when the size is within the limit, so after a failure the caller's bytes
        // and type are still as it made them.
        bytes = std::move(upload.bytes);
        type = std::move(upload.type);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

QCoro::Task<void> SettingsController::uploadPhoto(qint64 pickedBytes, std::function<AvatarUpload()> prepare) {
    if (m_state.saving || m_state.uploading)
        co_return;
    // Refuses an oversized file before prepare() is run on it. A file of exactly kAvatarMaxBytes
    // passes, and preparedAvatar() measures the result again.
    if (pickedBytes > kAvatarMaxBytes) {
        fail(QStringLiteral("Max 5 MB."));
        co_return;
    }
    QPointer<SettingsController> self(this);
    m_state.uploading = true;
    Q_EMIT changed();
    QByteArray bytes;
    AvatarUploadType type;
    std::exception_ptr failure = preparedAvatar(prepare, bytes, type);
    std::optional<QString> url;
    if (!failure) {
        const auto repository = m_container.read(profileRepositoryProvider);
        try {
            url = co_await repository->uploadAvatar(bytes, type.contentType, type.extension);
        } catch (...) {
            // Kept for later, so that failures from preparing and from sending are handled
            // together below, after the check that the controller still exists.
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (failure) {
        photoFailed(failure);
    } else {
        // uploadAvatar() has already written both columns; this brings the form in line, so the
        // next save sends the same pair and not the previous one.
        m_state.avatarSource = QStringLiteral("upload");
        m_state.avatarUrl = url;
        medium();
    }
    m_state.uploading = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::deleteAccount(std::function<QCoro::Task<bool>()> confirm) {
    if (m_state.saving)
        co_return;
    auto backend = m_container.read(supabaseProvider);
    // Remembered before the question is asked, because the confirmation and the request must
    // concern the same account.
    const std::optional<QString> member = signedInUserId(*backend);
    if (!member)
        co_return;
    QPointer<SettingsController> self(this);
    const bool confirmed = co_await confirm();
    // Another member may have signed in while the question was open. Comparing with the remembered
    // id keeps a yes given for one account from deleting another.
    if (!self || !confirmed || signedInUserId(*backend) != member)
        co_return;
    // Shares the flag with saveProfile(), which keeps saves, uploads and a second deletion from
    // starting meanwhile.
    m_state.saving = true;
    Q_EMIT changed();
    const auto api = m_container.read(apiClientProvider);
    const auto auth = m_container.read(authRepositoryProvider);
    try {
        // Bound to the remembered member: the guard refuses it once another one is signed in.
        HttpRequest request = ApiClient::request("DELETE", QStringLiteral("/api/account"), {}, *member);
        (void)co_await ApiCall::json(*api, std::move(request));
        if (self)
            heavy();
        // Runs only after the server took the deletion, and also when the controller is gone,
        // since the session of the deleted account still has to end. That is why auth is read
        // before the await.
        co_await auth->signOutAfterAccountDeletion(*member);
    } catch (...) {
        logUiError(QStringLiteral("Delete account failed"), std::current_exception());
        if (self) {
            // Cleared on failure only, so the member can try again. After success it stays set,
            // and saveProfile() and uploadPhoto() go on returning early.
            m_state.saving = false;
            fail(QStringLiteral("Couldn't delete your account. Please try again."));
            Q_EMIT changed();
        }
    }
}

} // namespace dadav
