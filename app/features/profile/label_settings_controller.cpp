// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/label_settings_controller.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

namespace dadav {

LabelSettingsController::LabelSettingsController(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

void LabelSettingsController::fail(const QString& message) {
    runDetached(m_container.read(hapticsProvider)->error(), QStringLiteral("labels: error haptic"));
    m_state.error = message;
}

void LabelSettingsController::invalidateLabelCaches() {
    m_container.invalidate(labelCatalogProvider);
    m_container.invalidate(knifeLabelsProvider);
    m_container.invalidate(vaultListProvider);
}

void LabelSettingsController::setNewColor(const QString& key) {
    m_state.newColor = key;
    Q_EMIT changed();
}

void LabelSettingsController::setEditColor(const QString& key) {
    m_state.editColor = key;
    Q_EMIT changed();
}

void LabelSettingsController::beginEdit(const KnifeLabel& label) {
    if (m_state.busy)
        return;
    m_container.read(hapticsProvider)->selectionClick();
    m_state.error.reset();
    m_state.editingId = label.id;
    m_state.editColor = resolveLabelColor(label.color).key.toString();
    Q_EMIT changed();
}

void LabelSettingsController::cancelEdit() {
    m_state.editingId.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> LabelSettingsController::create(QString name, std::vector<KnifeLabel> current) {
    const QString trimmed = name.trimmed();
    if (m_state.busy || trimmed.isEmpty())
        co_return false;
    if (isDuplicateLabelName(current, trimmed)) {
        fail(QStringLiteral("You already have a label with that name."));
        Q_EMIT changed();
        co_return false;
    }
    QPointer<LabelSettingsController> self(this);
    m_state.busy = true;
    m_state.error.reset();
    Q_EMIT changed();
    bool created = false;
    const auto repository = m_container.read(labelsRepositoryProvider);
    try {
        (void)co_await repository->create(trimmed, m_state.newColor);
        if (self) {
            invalidateLabelCaches();
            m_state.newColor = QStringLiteral("slate");
            m_container.read(hapticsProvider)->heavyImpact();
            created = true;
        }
    } catch (const LabelNameTaken&) {
        if (self)
            fail(QStringLiteral("You already have a label with that name."));
    } catch (...) {
        logUiError(QStringLiteral("Create label failed"), std::current_exception());
        if (self)
            fail(QStringLiteral("Couldn't create that label. Please try again."));
    }
    if (!self)
        co_return false;
    m_state.busy = false;
    Q_EMIT changed();
    co_return created;
}

QCoro::Task<void> LabelSettingsController::save(KnifeLabel label, QString name,
                                                std::vector<KnifeLabel> current) {
    const QString trimmed = name.trimmed();
    if (m_state.busy || trimmed.isEmpty())
        co_return;
    if (isDuplicateLabelName(current, trimmed, label.id)) {
        fail(QStringLiteral("Another label already has that name."));
        Q_EMIT changed();
        co_return;
    }
    QPointer<LabelSettingsController> self(this);
    m_state.busy = true;
    m_state.error.reset();
    Q_EMIT changed();
    const auto repository = m_container.read(labelsRepositoryProvider);
    try {
        (void)co_await repository->update(label.id, m_state.editColor, trimmed);
        if (self) {
            invalidateLabelCaches();
            m_state.editingId.reset();
            m_container.read(hapticsProvider)->mediumImpact();
        }
    } catch (const LabelNameTaken&) {
        if (self)
            fail(QStringLiteral("Another label already has that name."));
    } catch (...) {
        logUiError(QStringLiteral("Update label failed"), std::current_exception());
        if (self)
            fail(QStringLiteral("Couldn't update that label. Please try again."));
    }
    if (!self)
        co_return;
    m_state.busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> LabelSettingsController::deleteLabel(KnifeLabel label,
                                                       std::function<QCoro::Task<bool>()> confirm) {
    if (m_state.busy)
        co_return;
    QPointer<LabelSettingsController> self(this);
    m_container.read(hapticsProvider)->selectionClick();
    m_state.error.reset();
    Q_EMIT changed();
    const bool yes = co_await confirm();
    if (!yes || !self)
        co_return;
    m_state.busy = true;
    Q_EMIT changed();
    const auto repository = m_container.read(labelsRepositoryProvider);
    try {
        const int deleted = co_await repository->deleteLabel(label.id);
        if (self) {
            if (deleted == 0)
                fail(QStringLiteral(
                    "Couldn't delete \u2014 your session may have expired. Sign in again and retry."));
            else
                invalidateLabelCaches();
        }
    } catch (...) {
        logUiError(QStringLiteral("Delete label failed"), std::current_exception());
        if (self)
            fail(QStringLiteral("Couldn't delete that label. Please try again."));
    }
    if (!self)
        co_return;
    m_state.busy = false;
    Q_EMIT changed();
}

} // namespace dadav
