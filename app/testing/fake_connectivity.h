// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/platform/connectivity.h"

#include <optional>
#include <vector>

namespace dadav::test {

// A connectivity service the test drives: checks answer the scripted list (or fail, or wait until
// the test answers them), and `report` plays a change of the platform.
class FakeConnectivity final : public Connectivity {
    Q_OBJECT

public:
    explicit FakeConnectivity(QStringList results = {QStringLiteral("wifi")})
        : m_results(std::move(results)) {}

    QCoro::Task<QStringList> check() override;

    void setResults(QStringList results) { m_results = std::move(results); }
    void setFailing(bool failing) { m_failing = failing; }
    // Later checks wait until answerPending/failPending.
    void setHolding(bool holding) { m_holding = holding; }
    void answerPending(const QStringList& results);
    void failPending();
    void report(const QStringList& results) { Q_EMIT resultsChanged(results); }

    [[nodiscard]] int checkCount() const { return m_checks; }

private:
    QStringList m_results;
    bool m_failing = false;
    bool m_holding = false;
    int m_checks = 0;
    std::vector<Completer<QStringList>> m_pending;
};

} // namespace dadav::test
