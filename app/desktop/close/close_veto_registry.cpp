// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/close/close_veto_registry.h"

#include <algorithm>

namespace dadav {

CloseVetoRegistry::Registration::Registration(Registration&& other) noexcept
    : m_list(std::exchange(other.m_list, {}))
    , m_id(std::exchange(other.m_id, 0)) {}

CloseVetoRegistry::Registration& CloseVetoRegistry::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        m_list = std::exchange(other.m_list, {});
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CloseVetoRegistry::Registration::reset() {
    if (const auto list = m_list.lock())
        std::erase_if(*list, [this](const auto& entry) { return entry.first == m_id; });
    m_list.reset();
    m_id = 0;
}

CloseVetoRegistry::Registration CloseVetoRegistry::add(Veto veto) {
    Registration registration;
    registration.m_id = m_nextId++;
    registration.m_list = m_vetoes;
    m_vetoes->emplace_back(registration.m_id, std::move(veto));
    return registration;
}

QCoro::Task<AppExitResponse> CloseVetoRegistry::requestExit() {
    // A copy: screens may come and go while one of them asks the member.
    const std::vector<std::pair<int, Veto>> vetoes = *m_vetoes;
    for (const auto& [id, veto] : vetoes) {
        if (!co_await veto())
            co_return AppExitResponse::Cancel;
    }
    co_return AppExitResponse::Exit;
}

} // namespace dadav
