// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/offline_access_tile.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/profile/ui/settings_parts.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets the member turn offline access on or off, refresh the saved copies and retry a failed
// cleanup. The tile keeps no state of its own: clicks start detached tasks on the container, and
// render() draws whatever offlineAccessViewProvider holds. The listener set up at the end of the
// constructor calls render() on every change, so results reach the tile through the provider and
// not from the tasks themselves. A task may outlive the tile, so the switch and refresh tasks hold
// it through a QPointer.
const QString kOfflineSubtitle = QStringLiteral(
    "Keep your vault, maintenance history, labels, wishlists, and photos on this device. Browsing and knife "
    "field edits work offline; photos and online tools still need a connection. Saved copies are removed "
    "when you turn this off or sign out.");

} // namespace

OfflineAccessTile::OfflineAccessTile(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("settings_offline_tile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    const SettingsSwitchRow row = settingsSwitchRow(QStringLiteral("Offline access"), kOfflineSubtitle,
                                                    QStringLiteral("settings_offline_switch"), this);
    m_switch = row.toggle;
    column->addWidget(row.row);
    // Groups the status text and Refresh, so that render() can hide both at once when offline
    // access is off.
    m_statusRow = new QWidget(this);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    m_status = mutedNote(QString(), m_statusRow, QStringLiteral("settings_offline_status"));
    status->addWidget(m_status, 1);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), m_statusRow);
    m_refresh->setObjectName(QStringLiteral("settings_offline_refresh"));
    theme::setVariant(*m_refresh, QStringLiteral("outlined"));
    status->addWidget(m_refresh);
    column->addWidget(m_statusRow);
    m_message =
        plainLabel(QString(), this, QStringLiteral("settings_offline_message"), QStringLiteral("error"));
    column->addWidget(m_message);
    m_retryCleanup = new QPushButton(QStringLiteral("Retry cleanup"), this);
    m_retryCleanup->setObjectName(QStringLiteral("settings_offline_retry_cleanup"));
    theme::setVariant(*m_retryCleanup, QStringLiteral("outlined"));
    column->addWidget(m_retryCleanup, 0, Qt::AlignLeft);

    // Each action ends with a medium haptic when the tile is still shown and no message came back.
    auto finishWith = [](QPointer<OfflineAccessTile> self, bool clean) {
        if (self && clean)
            self->m_container.read(hapticsProvider)->mediumImpact();
    };
    connect(m_switch, &ToggleSwitch::clicked, this, [this, finishWith](bool on) {
        m_container.read(hapticsProvider)->selectionClick();
        // The container is passed by itself and not reached through self, and nothing is captured,
        // so the task does not depend on the tile or on this lambda still being there after the
        // wait.
        auto run = [](QPointer<OfflineAccessTile> self, ProviderContainer* container, bool value,
                      decltype(finishWith) finish) -> QCoro::Task<void> {
            const bool clean = co_await setOfflineAccessEnabled(*container, value);
            finish(self, clean);
        };
        runDetached(run(QPointer<OfflineAccessTile>(this), &m_container, on, finishWith),
                    QStringLiteral("Offline access change failed"));
        // The click has already moved the switch; drawing the view again shows the state the
        // provider really holds, not the one asked for.
        render();
    });
    connect(m_refresh, &QPushButton::clicked, this, [this, finishWith] {
        m_container.read(hapticsProvider)->selectionClick();
        auto run = [](QPointer<OfflineAccessTile> self, ProviderContainer* container,
                      decltype(finishWith) finish) -> QCoro::Task<void> {
            // Same pattern as the switch: the result is used for the closing haptic, while status
            // and message arrive through the provider.
            const bool clean = co_await syncOfflineAccess(*container);
            finish(self, clean);
        };
        runDetached(run(QPointer<OfflineAccessTile>(this), &m_container, finishWith),
                    QStringLiteral("Offline refresh failed"));
    });
    connect(m_retryCleanup, &QPushButton::clicked, this, [this] {
        // Nothing here waits for the result, so no pointer to the tile is needed.
        runDetached(retryOfflineCleanup(m_container), QStringLiteral("Offline cleanup retry failed"));
    });
    // Stays last, because fireImmediately calls render() right away and render() touches all the
    // widgets made above.
    container.listen(this, offlineAccessViewProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

void OfflineAccessTile::render() {
    const OfflineAccessView view = m_container.read(offlineAccessViewProvider);
    {
        // Drawing a state is not a choice by the member, so the switch's signals are held back
        // while it is set. The inner scope ends the block straight afterwards.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(view.enabled);
    }
    m_switch->setEnabled(view.switchEnabled);
    m_statusRow->setVisible(view.enabled);
    m_status->setText(view.status);
    m_refresh->setEnabled(view.refreshEnabled);
    // Without a message the line is hidden as well as emptied, so it takes no room in the column.
    m_message->setVisible(view.message.has_value());
    m_message->setText(view.message.value_or(QString()));
    m_retryCleanup->setVisible(view.retryCleanup);
    m_retryCleanup->setEnabled(view.retryEnabled);
}

} // namespace dadav
