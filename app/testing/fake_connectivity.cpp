// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/fake_connectivity.h"

namespace dadav::test {

// Answers connectivity checks with the set results, a failure, or a wait that answerPending() or
// failPending() ends; holding wins over failing.
QCoro::Task<QStringList> FakeConnectivity::check() {
    ++m_checks;
    if (m_holding) {
        Completer<QStringList> pending;
        m_pending.push_back(pending);
        co_return co_await pending.future();
    }
    if (m_failing)
        throw ConnectivityCheckError("no connectivity backend");
    co_return QStringList(m_results); // a copy: QCoro's return_value moves from a non-const lvalue
}

void FakeConnectivity::answerPending(const QStringList& results) {
    // The list is taken out first, so a check that starts while these resume waits for the next
    // call.
    for (auto& pending : std::exchange(m_pending, {}))
        pending.complete(results);
}

void FakeConnectivity::failPending() {
    for (auto& pending : std::exchange(m_pending, {}))
        pending.fail(std::make_exception_ptr(ConnectivityCheckError("no connectivity backend")));
}

} // namespace dadav::test
