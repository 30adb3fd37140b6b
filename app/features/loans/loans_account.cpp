// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_account.h"

#include "core/backend/session_providers.h"
#include "core/state/provider_container.h"
#include "features/loans/loans_providers.h"

namespace dadav {

// Keeps one listener on the signed-in member and passes each change to follow(), which swaps the
// held loans client and gives m_show the new one, or null.
LoansAccount::LoansAccount(ProviderContainer& container, Show show, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_show(std::move(show)) {
    container.listen(this, currentUserIdProvider,
                     [this](const auto&, const std::optional<QString>& member) { follow(member); },
                     {.fireImmediately = true});
}

void LoansAccount::follow(const std::optional<QString>& member) {
    // m_member starts empty, so without m_started a signed-out start would look unchanged and
    // m_show would never run.
    if (m_started && member == m_member)
        return;
    m_started = true;
    m_member = member;
    m_repository.close();
    if (!member) {
        m_show(nullptr);
        return;
    }
    std::shared_ptr<LoansRepository> repository;
    try {
        // The provider is autoDispose: this empty listener keeps the client in use after the read
        // below returns.
        m_repository = m_container.listen(loansRepositoryProvider, [](const auto&, const auto&) {});
        repository = m_container.read(loansRepositoryProvider);
    } catch (...) {
        repository = nullptr;
    }
    m_show(std::move(repository));
}

} // namespace dadav
