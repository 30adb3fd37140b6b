// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/credits/credit_state.h"

#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace dadav {

namespace {

int wholeCredits(const Json& row, const char* column) {
    const auto it = row.find(column);
    if (it == row.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw JsonFormatError(column, "expected a number");
    if (it->is_number_integer())
        return static_cast<int>(it->get<std::int64_t>());
    const double whole = std::trunc(it->get<double>());
    if (!std::isfinite(whole) || std::abs(whole) > std::numeric_limits<int>::max())
        throw JsonFormatError(column, "a number out of range");
    return static_cast<int>(whole);
}

} // namespace

int creditBalanceOf(const Json& row) {
    return wholeCredits(row, "allowance_balance") + wholeCredits(row, "credit_balance");
}

bool CreditState::Holder::isAlive() const {
    const auto state = m_state.lock();
    return state && state->isCurrent(m_epoch);
}

void CreditState::Holder::setBalance(int balance) const {
    if (const auto state = m_state.lock(); state && state->isCurrent(m_epoch))
        state->setState(balance);
}

std::optional<int> CreditState::build(Ref& ref) {
    (void)ref.watch(currentUserIdProvider);
    // A window without a backend client (a presentation window) has no balance to read.
    try {
        m_backend = ref.read(supabaseProvider);
    } catch (const std::exception&) {
        m_backend.reset();
    }
    ++m_epoch;
    m_building = true;
    runDetached(refresh(), QStringLiteral("Credit balance refresh"));
    m_building = false;
    return std::nullopt;
}

CreditState::Holder CreditState::holder() const {
    auto self = std::const_pointer_cast<CreditState>(std::static_pointer_cast<const CreditState>(retain()));
    return Holder(self, m_epoch);
}

QCoro::Task<void> CreditState::refresh() {
    const auto self = retain();
    const std::uint64_t epoch = m_epoch;
    if (!isCurrent(epoch) || !m_backend)
        co_return;
    const std::shared_ptr<BackendClient> backend = m_backend;
    const std::optional<QString> member = signedInUserId(*backend);
    if (!member) {
        // A build starts from none already, and may not set its own state while it runs.
        if (!m_building)
            setState(std::nullopt);
        co_return;
    }
    try {
        auto query = backend->from(QStringLiteral("profiles"));
        query.select(QStringLiteral("credit_balance,allowance_balance"))
            .eq(QStringLiteral("id"), *member)
            .limit(1);
        const PostgrestResponse response = co_await query.execute();
        if (!isCurrent(epoch) || !response.data.is_array() || response.data.empty())
            co_return;
        if (signedInUserId(*backend) != member)
            co_return;
        setState(creditBalanceOf(response.data.front()));
    } catch (...) {
        // Silent by design: the balance on screen stays as it was.
    }
}

const NotifierProvider<CreditState> creditBalanceProvider(ProviderOptions{.name = "creditBalanceProvider"});

} // namespace dadav
