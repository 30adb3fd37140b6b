// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/support_form.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/profile/profile_repository.h"

#include <QPointer>

namespace dadav {

namespace {

// Sends a support message and reports the outcome through haptics and signals. SupportForm::send
// refuses blank texts, adds the context block, then waits for the repository with m_sending set,
// and ends in either the refusal or the success signals. Both failure paths play their haptic
// here; without a haptics service nothing is played.
void supportErrorHaptic(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        runDetached(haptics->error(), QStringLiteral("Support error haptic"));
}

} // namespace

SupportForm::SupportForm(ProviderContainer& container, std::optional<DesktopSupportTool> tool,
                         QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_tool(tool) {}

QString SupportForm::initialSubject() const {
    return m_tool ? QStringLiteral("Bug report: ") + desktopSupportToolLabel(*m_tool) : QString();
}

QCoro::Task<void> SupportForm::send(QString subject, QString message) {
    if (m_sending)
        co_return;
    subject = subject.trimmed();
    message = message.trimmed();
    if (subject.isEmpty() || message.isEmpty()) {
        supportErrorHaptic(m_container);
        Q_EMIT snackBar(kSupportBlankRefusal);
        co_return;
    }
    if (m_tool) {
        // The package is read as it stands and not awaited. While it is loading or has failed,
        // nullopt goes in and the block says "Version: unavailable (build unavailable)".
        const AsyncValue<std::optional<SupportPackageInfo>> info =
            m_container.read(supportPackageInfoProvider);
        message = desktopSupportMessage(message, *m_tool,
                                        info.isData() && info.hasValue() ? info.value() : std::nullopt);
    }
    // Set after the blank check, so a refused text leaves the form ready for another send.
    m_sending = true;
    Q_EMIT changed();
    // The form can be destroyed while the request runs. The guard and the container reference are
    // therefore taken before the wait, and no member may be touched after it until `self` is
    // checked.
    QPointer<SupportForm> self(this);
    ProviderContainer& container = m_container;
    const auto repository = container.read(profileRepositoryProvider);
    std::optional<QString> refusal;
    try {
        co_await repository->sendSupport(subject, message);
    } catch (const ApiException& e) {
        refusal = e.message();
    }
    if (!self)
        co_return;
    // Cleared before the outcome signals, so a slot on `snackBar` or `sent` may call send again
    // without being ignored.
    m_sending = false;
    Q_EMIT changed();
    if (refusal) {
        supportErrorHaptic(container);
        Q_EMIT snackBar(*refusal);
        co_return;
    }
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->heavyImpact();
    Q_EMIT sent();
}

} // namespace dadav
