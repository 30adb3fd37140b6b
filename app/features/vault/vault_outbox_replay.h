// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/offline/offline_refresh_gate.h"
#include "features/vault/vault_mutation.h"
#include "features/vault/vault_outbox_store.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

namespace dadav {

class VaultRepository;

// The replay of the signed-in member's queued collection writes, inside the refresh gate: the
// outbox sends them in order; the rows the backend stored go into the item entries; afterwards the
// member's snapshots are cleared (Offline access off and nothing left queued), the list is fetched
// again (a clean flush, when asked) or the cache announces a change; and the notices are raised (a
// rejection, the first loan block since the outbox was last empty). Owned by the repository, whose
// row steps it shares with the online writes.
class VaultOutboxReplay final {
public:
    explicit VaultOutboxReplay(VaultRepository& repository)
        : m_repository(repository) {}
    VaultOutboxReplay(const VaultOutboxReplay&) = delete;
    VaultOutboxReplay& operator=(const VaultOutboxReplay&) = delete;

    // The empty result when signed out, without entering the gate.
    QCoro::Task<VaultOutboxFlushResult> flush(bool refreshList, GateContext context);

    // Members whose loan-blocked notice is raised and whose outbox has not been empty since.
    [[nodiscard]] const QSet<QString>& loanNoticeMembers() const { return m_loanNoticeMembers; }

private:
    // The flush itself, as the job of the refresh gate.
    QCoro::Task<VaultOutboxFlushResult> flushInGate(QString member, bool refreshList);
    // Sends one queued write for the signed-in member; answers the row the backend holds
    // afterwards. A replayed insert that meets its own stored row (the first answer was lost)
    // counts as sent.
    QCoro::Task<Json> send(VaultMutation mutation);
    // Puts each sent row under its item's key; a cache that cannot be written costs nothing.
    QCoro::Task<void> cacheSentRows(QString member, std::vector<VaultMutation> flushed,
                                    QHash<QString, Json> sentRows);
    // What the member's snapshots need after the flush.
    QCoro::Task<void> settleSnapshots(QString member, VaultOutboxFlushResult result, bool outboxEmpty,
                                      bool refreshList);
    QCoro::Task<void> refreshListCache(QString member);
    void raiseNotices(const QString& member, const VaultOutboxFlushResult& result, bool outboxEmpty);

    VaultRepository& m_repository;
    QSet<QString> m_loanNoticeMembers;
};

} // namespace dadav
