// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"

namespace dadav {

// Builds the signed-in member's loans client from the watched user id, API client and backend, and
// declares the new-loan hold flag, which starts false.
const Provider<std::shared_ptr<LoansRepository>> loansRepositoryProvider(
    [](Ref& ref) {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        auto api = ref.watch(apiClientProvider);
        auto backend = ref.watch(supabaseProvider);
        if (!member)
            throw LoanException(loan_text::kSignInToManage, 401, false);
        auto repository = std::make_shared<LoansRepository>(std::move(api), std::move(backend), *member);
        // The callback owns a share of the client, so the client still exists when disposal runs,
        // even if its readers have let go.
        ref.onDispose([repository] { repository->dispose(); });
        return repository;
    },
    {.name = "loansRepositoryProvider", .autoDispose = true});

const StateProvider<bool> newLoanHeldProvider([](Ref&) { return false; }, {.name = "newLoanHeldProvider"});

} // namespace dadav
