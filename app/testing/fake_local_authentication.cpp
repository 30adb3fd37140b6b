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
    Completer<bool> answer;
    m_pending.push_back(answer);
    co_return co_await answer.future();
}

bool FakeLocalAuthentication::answer(bool confirmed) {
    if (m_pending.empty())
        return false;
    Completer<bool> oldest = m_pending.front();
    m_pending.erase(m_pending.begin());
    oldest.complete(confirmed);
    return true;
}

bool FakeLocalAuthentication::failWithPlatformError() {
    if (m_pending.empty())
        return false;
    Completer<bool> oldest = m_pending.front();
    m_pending.erase(m_pending.begin());
    oldest.fail(std::make_exception_ptr(LocalAuthenticationError("fake: sensor locked out")));
    return true;
}

bool FakeLocalAuthentication::failWithOtherError() {
    if (m_pending.empty())
        return false;
    Completer<bool> oldest = m_pending.front();
    m_pending.erase(m_pending.begin());
    oldest.fail(std::make_exception_ptr(std::runtime_error("fake: channel broke")));
    return true;
}

} // namespace dadav::test
