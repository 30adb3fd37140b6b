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

QCoro::Task<int> VaultRepository::remove(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::vector<Json>> VaultRepository::trashed() {
    notBuilt();
    co_return {};
}
QCoro::Task<int> VaultRepository::restore(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<int> VaultRepository::purge(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<QString> VaultRepository::uploadCoverBytes(QString, QByteArray, QString, QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<void> VaultRepository::addPhoto(QString, QByteArray, QString, QString, int) {
    notBuilt();
    co_return;
}
QCoro::Task<void> VaultRepository::deletePhoto(QString) {
    notBuilt();
    co_return;
}
QCoro::Task<QString> VaultRepository::shareUrl(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<QString> VaultRepository::addShared(QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<QString> VaultRepository::addSharedToWishlist(QString, QString) {
    notBuilt();
    co_return {};
}
QCoro::Task<std::int64_t> VaultRepository::unvaluedCount() {
    notBuilt();
    co_return {};
}
QCoro::Task<void> VaultRepository::startBackgroundValuing() {
    co_return;
}

} // namespace dadav
