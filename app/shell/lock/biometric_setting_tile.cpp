// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_setting_tile.h"

#include "core/async/detached.h"
#include "core/platform/desktop_edition.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/icons.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "shell/lock/biometric_lock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace dadav {

namespace {

// Builds the settings row for the app lock and runs the change behind its switch. A click starts
// toggle(), which marks the tile busy, asks the service when turning on, and writes the result
// through the lock's notifier. The switch isn't trusted to hold the state: render() sets it from
// the provider and the busy flag, both when the provider changes and at each end of a toggle. The
// tile may be destroyed while a prompt is open, so toggle() checks for that after each wait.
const QString kTileTitle = QStringLiteral("App Lock");
const QString kTileSubtitle =
    onDesktop({.windows = u"Require Face ID, fingerprint, or passcode to open DADAV.",
               .linuxDesktop = u"Require your password or fingerprint to open DADAV."});
const QString kTileBusySubtitle = QStringLiteral("Confirming…");
constexpr int kTileIconSize = 24;

// Played without waiting, so that the message follows the first impact at once.
void playErrorHaptic(const std::shared_ptr<Haptics>& haptics) {
    // The pointer is passed as a parameter, which the coroutine copies into its frame. A capture
    // would live in the temporary lambda and be gone once the haptic suspends.
    runDetached([](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(haptics),
                QStringLiteral("error haptic failed"));
}

} // namespace

BiometricSettingTile::BiometricSettingTile(ProviderContainer& container, QWidget* parent)
    : QFrame(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("biometric_setting_tile"));
    theme::setVariant(*this, QStringLiteral("card"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::lg);
    row->setSpacing(theme::spacing::lg);

    auto* icon = new QLabel(this);
    icon->setPixmap(
        iconPixmap(Icon::Fingerprint, theme::color(theme::Role::Accent), kTileIconSize, devicePixelRatioF()));
    icon->setFixedSize(kTileIconSize, kTileIconSize);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::spacing::xs);
    auto* title = new QLabel(kTileTitle, this);
    title->setObjectName(QStringLiteral("biometric_setting_title"));
    title->setFont(theme::uiFont(15, QFont::DemiBold));
    m_subtitle = new QLabel(kTileSubtitle, this);
    m_subtitle->setObjectName(QStringLiteral("biometric_setting_subtitle"));
    theme::setVariant(*m_subtitle, QStringLiteral("muted"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    m_switch = new ToggleSwitch(kTileTitle, this);
    m_switch->setObjectName(QStringLiteral("biometric_lock_switch"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    setAccessibleName(kTileTitle);
    setFocusProxy(m_switch);

    // A QCoro task runs at once up to its first suspension, so busy is already set if the prompt
    // makes it wait, before the event loop can deliver another click.
    connect(m_switch, &ToggleSwitch::clicked, this,
            [this](bool on) { runDetached(toggle(on), QStringLiteral("app lock setting failed")); });
    container.listen(this, biometricLockEnabledProvider, [this](const auto&, bool) { render(); });
    render();
}

void BiometricSettingTile::render() {
    // Without the block, bringing the switch into line with the state could be reported as a
    // change of its own.
    const QSignalBlocker block(m_switch);
    // After a click to turn on, this puts the switch back to off until the member has confirmed
    // and the provider says true.
    m_switch->setChecked(m_container.read(biometricLockEnabledProvider));
    m_switch->setEnabled(!m_busy);
    m_subtitle->setText(m_busy ? kTileBusySubtitle : kTileSubtitle);
}

QCoro::Task<void> BiometricSettingTile::toggle(bool on) {
    if (m_busy)
        co_return;
    // What is needed after a wait is held in locals, since `this` may be gone by then; `self`
    // turns null when the tile is destroyed.
    QPointer<BiometricSettingTile> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<Haptics> haptics = container.read(hapticsProvider);
    const std::shared_ptr<BiometricService> service = container.read(biometricServiceProvider);
    m_busy = true;
    render();
    std::exception_ptr failure;
    try {
        if (!on) {
            haptics->selectionClick();
            container.notifier(biometricLockEnabledProvider).set(false);
        } else {
            const bool available = co_await service->isAvailable();
            // A tile that has closed meanwhile (and perhaps its window with the container) goes no
            // further.
            if (!self)
                co_return;
            if (!available) {
                playErrorHaptic(haptics);
                showSnackBar(self,
                             {.text = kBiometricUnavailableMessage, .duration = std::chrono::seconds(4)});
            } else {
                const bool confirmed = co_await service->authenticate(kEnableLockReason);
                if (!self)
                    co_return;
                if (confirmed) {
                    haptics->mediumImpact();
                    container.notifier(biometricLockEnabledProvider).set(true);
                } else {
                    // A refusal gives the haptic alone; the message is kept for a device that
                    // can't confirm.
                    playErrorHaptic(haptics);
                }
            }
        }
    } catch (...) {
        // Held back so that a failure also passes through the clearing of busy below.
        failure = std::current_exception();
    }
    // A wait that ended in an exception may have outlived the tile too. The render also returns
    // the switch to the provider's value after a failed write.
    if (self) {
        m_busy = false;
        render();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace dadav
