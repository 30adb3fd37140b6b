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

QCoro::Task<Knife> VaultRepository::insert(Knife, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<Knife>> VaultRepository::update(QString, Json, std::optional<QString>,
                                                          GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<Knife>> VaultRepository::toggleFavorite(Knife, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<void> VaultRepository::saveConflictedEditForReview(QString, Json, std::optional<QString>,
                                                               std::optional<QString>, GateContext) {
    notBuilt();
    co_return;
}
QCoro::Task<bool> VaultRepository::onlineWithDrainedOutbox(QString, QString, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::optional<Knife>> VaultRepository::queueMutation(QString, VaultMutationOp, QString, Json,
                                                                 std::optional<QString>, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<Json> VaultRepository::patchKnife(QString, Json, std::optional<QString>, std::optional<QString>) {
    notBuilt();
    co_return {};
}

} // namespace dadav
