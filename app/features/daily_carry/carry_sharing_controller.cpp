// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/carry_sharing_controller.h"

#include "core/errors/failure_text.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

namespace dadav {

namespace {

// Holds the form state for sharing a day's carry and writes it through the daily carry repository.
// Records come in through sync, gated by the dirty flag and a fingerprint; edits come in through
// setCaption and setShare, and save sends caption and switch together. While one save runs,
// m_saving turns a second one away. A successful save clears the dirty flag and invalidates both
// carry providers, so that a fresh record can enter through sync again. The coroutines can outlive
// the controller, so they check a QPointer after suspending before they touch members.
QString carryFingerprint(const std::optional<DailyCarry>& record) {
    if (!record)
        return QStringLiteral("none");
    // A public record of 2026-12-15 with the caption Old gives "2026-12-15|1|+Old". The plus sign
    // keeps an empty caption ("+") apart from a missing one ("-").
    return record->carryDate + u'|' + (record->isPublic ? u'1' : u'0') + u'|' +
           (record->caption ? u'+' + *record->caption : QStringLiteral("-"));
}

// Through the std::exception overload: a neighbour in this target's unity batch has its own
// exception_ptr helper of that name.
QString carryFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return dadav::failureText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Null when the provider can't be read, so a switch or save goes on without feedback; callers test
// the pointer first.
std::shared_ptr<Haptics> carryHaptics(ProviderContainer& container) {
    try {
        return container.read(hapticsProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

CarrySharingController::CarrySharingController(ProviderContainer& container,
                                               std::function<void(const QString&)> onFailure, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_onFailure(std::move(onFailure)) {}

bool CarrySharingController::online() const {
    try {
        return m_container.read(isOnlineProvider);
    } catch (const std::exception&) {
        // An unreadable connection state counts as offline, which makes save refuse.
        return false;
    }
}

bool CarrySharingController::profilePublic() const {
    try {
        const auto me = m_container.read(meProvider);
        // The value must be loaded and the profile inside it present before its flag is read;
        // otherwise the profile counts as private.
        return me.hasValue() && *me.valueOrNull() && (*me.valueOrNull())->isPublic();
    } catch (const std::exception&) {
        return false;
    }
}

QString CarrySharingController::summary() const {
    if (!m_share)
        return QStringLiteral("Rizaz Aviv sharing off");
    return profilePublic() ? QStringLiteral("Rizaz Aviv sharing on")
                           : QStringLiteral("Carry sharing saved \u00b7 profile private");
}

void CarrySharingController::sync(const std::optional<DailyCarry>& record) {
    // Leaving before the fingerprint is stored lets a record turned away here be taken by a later
    // sync, once the form is clean.
    if (m_dirty)
        return;
    const QString fingerprint = carryFingerprint(record);
    // The fingerprint starts out unset, so the first sync goes through even for a missing record,
    // whose fingerprint is "none".
    if (m_fingerprint == fingerprint)
        return;
    m_fingerprint = fingerprint;
    m_share = record && record->isPublic;
    m_caption = record && record->caption ? *record->caption : QString();
    Q_EMIT changed();
}

void CarrySharingController::setEditing(bool editing) {
    m_editing = editing;
    Q_EMIT changed();
}

void CarrySharingController::setCaption(const QString& caption) {
    m_caption = caption;
    m_dirty = true;
}

QCoro::Task<void> CarrySharingController::setShare(bool on) {
    if (auto haptics = carryHaptics(m_container))
        haptics->selectionClick();
    QPointer<CarrySharingController> self(this);
    const bool old = m_share;
    m_share = on;
    m_dirty = true;
    Q_EMIT changed();
    // Passing false keeps the form open. A refusal while offline or already saving also returns
    // false, so it puts the switch back just as a failed write does; the form stays dirty either
    // way.
    const bool saved = co_await save(false);
    if (!saved && self) {
        m_share = old;
        Q_EMIT changed();
    }
}

QCoro::Task<bool> CarrySharingController::save(bool collapse) {
    if (m_saving || !online())
        co_return false;
    QPointer<CarrySharingController> self(this);
    // A local reference, since the container is used after the awaits, when the controller and its
    // member may be gone. The container itself has to outlive the coroutine.
    ProviderContainer& container = m_container;
    const auto haptics = carryHaptics(container);
    m_saving = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        const auto repository = container.read(dailyCarryRepositoryProvider);
        // The repository stores a blank caption as none.
        co_await repository->setSharing(m_caption, m_share);
    } catch (...) {
        // A catch block can't contain co_await, so the exception is kept and the awaited haptic
        // runs after the block.
        failure = std::current_exception();
    }
    if (failure) {
        if (haptics)
            co_await haptics->error();
        if (self) {
            // m_saving is still set during the callback, so a save started from inside it returns
            // false.
            if (m_onFailure)
                m_onFailure(kCarrySharingFailed + QStringLiteral(": ") + carryFailureText(failure));
            m_saving = false;
            Q_EMIT changed();
        }
        co_return false;
    }
    if (haptics)
        haptics->mediumImpact();
    if (self) {
        m_dirty = false;
        if (collapse)
            m_editing = false;
    }
    // Runs even when the controller is gone: the write went through, and whatever else watches
    // these providers needs the new record.
    container.invalidate(todaysCarryProvider);
    container.invalidate(latestDailyCarryProvider);
    if (self) {
        m_saving = false;
        Q_EMIT changed();
    }
    co_return true;
}

} // namespace dadav
