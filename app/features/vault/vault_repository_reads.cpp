// SPDX-License-Identifier: GPL-3.0-or-later
// PLACEHOLDER until this file is written: every operation fails.
#include "features/vault/vault_repository.h"

#include "core/errors/errors.h"

namespace dadav {

namespace {
[[noreturn]] void notBuilt() {
    throw StateError("not built yet");
}
} // namespace

QCoro::Task<std::vector<Knife>> VaultRepository::list(bool, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::vector<Knife>> VaultRepository::listSold(bool) {
    notBuilt();
    co_return {};
}
QCoro::Task<Knife> VaultRepository::get(QString, bool) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::vector<QString>> VaultRepository::photos(QString, bool) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::vector<KnifePhoto>> VaultRepository::photoRows(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<PortfolioSummary>> VaultRepository::portfolioSummary(bool) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::vector<QString>> VaultRepository::prefetchPhotoRowsForKnives(std::vector<QString>) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<Json>> VaultRepository::sharedKnife(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<QString>> VaultRepository::idForLabelCode(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<Knife>> VaultRepository::findOwnedServerItem(QString, QString) {
    notBuilt();
    co_return {};
}

} // namespace dadav
