// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/collection_report_currency.h"

#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/vault/currency_repository.h"
#include "features/vault/vault_providers.h"

namespace dadav {

// Loads the report currency for the signed-in member and publishes that member's id. The loader
// takes the id first, fetches the display currency and the rates, and compares the id again before
// it builds and validates the result, so one member's currency is not handed to another. Watching
// the id and the repository makes it run again when either changes.
const FutureProvider<CollectionReportCurrency> collectionReportCurrencyProvider(
    [](Ref& ref) -> QCoro::Task<CollectionReportCurrency> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        if (!member)
            throw StateError(kReportNeedsSignIn.toStdString());
        const auto repository = ref.watch(currencyRepositoryProvider);
        // QCoro tasks start when called, so both loads are under way before the first await.
        QCoro::Task<QString> code = repository->displayCurrency();
        QCoro::Task<CurrencyRates> rates = repository->currencyRates();
        const QString currency = co_await std::move(code);
        CurrencyRates table = co_await std::move(rates);
        // A member change starts a new run and retires this one's ref.
        if (!ref.isAlive() || ref.read(currentUserIdProvider) != member)
            throw StateError(kReportAccountChanged.toStdString());
        CollectionReportCurrency report(currency, std::move(table));
        report.validate();
        co_return report;
    },
    {.name = "collectionReportCurrencyProvider", .autoDispose = true});

const Provider<std::optional<QString>>
    reportMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                         {.name = "reportMemberProvider"});

} // namespace dadav
