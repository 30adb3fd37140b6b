// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/local_authentication.h"
#include "testing/held_answers.h"

#include <QStringList>

namespace dadav::test {

// A local authentication the test drives. The support check answers the scripted value (or fails as
// the platform). Prompts wait until the test answers them, one at a time in the order they opened:
// confirmed, refused, a platform failure, or another error.
class FakeLocalAuthentication final : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString reason) override;

    void setSupported(bool supported) { m_supported = supported; }
    // The support check throws LocalAuthenticationError.
    void setSupportFailing(bool failing) { m_supportFailing = failing; }

    // Answers the oldest open prompt; false when none is open.
    bool answer(bool confirmed);
    bool failWithPlatformError();
    // An error that is not the platform's (a broken plug-in channel, say).
    bool failWithOtherError();

    [[nodiscard]] int openPrompts() const { return m_pending.size(); }
    [[nodiscard]] int promptCount() const { return static_cast<int>(m_reasons.size()); }
    [[nodiscard]] int supportChecks() const { return m_supportChecks; }
    // The reason text of every prompt shown, oldest first.
    [[nodiscard]] const QStringList& reasons() const { return m_reasons; }

private:
    bool m_supported = true;
    bool m_supportFailing = false;
    int m_supportChecks = 0;
    QStringList m_reasons;
    HeldAnswers<bool> m_pending;
};

} // namespace dadav::test
