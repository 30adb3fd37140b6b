// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_local_authentication.h"

#include <stdexcept>

namespace dadav::test {

QCoro::Task<bool> FakeLocalAuthentication::isDeviceSupported() {
    ++m_supportChecks;
    if (m_supportFailing)
        throw LocalAuthenticationError("fake: support check failed");
    co_return m_supported;
}

QCoro::Task<bool> FakeLocalAuthentication::authenticate(QString reason) {
    m_reasons.append(std::move(reason));
    const SharedFuture<bool> answer = m_pending.hold();
    co_return co_await answer;
}

bool FakeLocalAuthentication::answer(bool confirmed) {
    return m_pending.complete(confirmed);
}

bool FakeLocalAuthentication::failWithPlatformError() {
    return m_pending.fail(std::make_exception_ptr(LocalAuthenticationError("fake: sensor locked out")));
}

bool FakeLocalAuthentication::failWithOtherError() {
    return m_pending.fail(std::make_exception_ptr(std::runtime_error("fake: channel broke")));
}

} // namespace dadav::test
