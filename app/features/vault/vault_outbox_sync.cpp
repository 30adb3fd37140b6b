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

QCoro::Task<VaultOutboxFlushResult> VaultRepository::flushOutbox(bool, GateContext) {
    notBuilt();
    co_return {};
}
QCoro::Task<Json> VaultRepository::sendOutboxMutation(VaultMutation) {
    notBuilt();
    co_return {};
}
QCoro::Task<void> VaultRepository::refreshListCache(QString) {
    notBuilt();
    co_return;
}

} // namespace dadav
