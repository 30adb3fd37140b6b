// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/io/atomic_file.h"
#include "core/json/json.h"
#include "core/offline/member_chains.h"
#include "core/offline/member_queue_file.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_mutation.h"
#include "features/vault/vault_write_routing.h"

#include <QCoroTask>
#include <QString>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace dadav {

// The outcome of one outbox flush.
struct VaultOutboxFlushResult {
    std::vector<VaultMutation> flushed;       // sent and removed, in sending order
    std::vector<VaultMutation> rejected;      // refused for good; still queued, need review
    bool hasPending = false;                  // some write stays queued after a failure of this flush
    std::vector<VaultMutation> loanConflicts; // blocked by an open loan; still queued
    std::optional<QString> failureMessage;    // member-facing text of the first failure
    std::optional<QString> failureCode;       // short code of the first failure
    std::vector<QString> conflictIds;         // items whose rejection was an edit conflict
};

// What keeps collection writes, bulk collection jobs and an account merge from running over each
// other, and the per-member chains of outbox operations. Meant to be process-wide (`process()`):
// every window's store shares it. Tests give each store their own.
class VaultOutboxSections final {
public:
    [[nodiscard]] static VaultOutboxSections& process();

    // Throws VaultAccountMergeBusyException during a merge, or when `member` is held by a bulk job.
    void admit(const std::optional<QString>& member) const;

    template <typename Op>
    auto inChain(const QString& member, Op op) {
        return m_chains.run(member, std::move(op));
    }
    // Completes once every member chain that exists now has finished.
    QCoro::Task<void> drainAllChains() { return m_chains.drainAll(); }

    [[nodiscard]] bool merging() const { return m_merging; }
    [[nodiscard]] int accountWrites() const { return m_accountWrites; }
    [[nodiscard]] bool holdsExclusively(const QString& member) const {
        return m_exclusiveOwners.count(member) != 0;
    }
    [[nodiscard]] bool anyExclusive() const { return !m_exclusiveOwners.empty(); }

private:
    friend class VaultOutboxStore;

    MemberChains m_chains;
    std::set<QString> m_exclusiveOwners;
    bool m_merging = false;
    int m_accountWrites = 0;
};

struct VaultOutboxHooks {
    // Raises the outbox revision counter.
    std::function<void()> notifyChanged;
    // Sends an unexpected transient flush failure to crash reporting.
    std::function<void(std::exception_ptr)> reportUnexpected;
};

// The member's queue of collection writes made offline, one queue file per member
// ("outbox/vault_writes_v1.json" in the member's offline folder, each entry a VaultMutation). Every
// operation on one member's file runs in that member's chain; different members never wait for
// each other.
class VaultOutboxStore final {
public:
    using Sender = std::function<QCoro::Task<void>(const VaultMutation&)>;

    VaultOutboxStore(std::filesystem::path applicationSupport, VaultOutboxHooks hooks,
                     Clock& clock = Clock::system(),
                     VaultOutboxSections& sections = VaultOutboxSections::process());

    // Throws VaultOutboxReadException for a link, a foreign or broken file; FileSystemError as is.
    QCoro::Task<std::vector<VaultMutation>> read(QString member);
    QCoro::Task<bool> contains(QString member, QString itemId);
    // Appends a write, or merges it into the item's queued write in place.
    QCoro::Task<void> enqueue(QString member, VaultMutationOp op, QString itemId, Json payload,
                              std::optional<QString> expectedUpdatedAt);
    QCoro::Task<std::optional<VaultMutation>> remove(QString member, QString itemId);
    QCoro::Task<void> clear(QString member);
    // Sends the queue in order; see VaultOutboxFlushResult. Queue read and write errors reach the caller.
    QCoro::Task<VaultOutboxFlushResult> flush(QString member, Sender sender);

    // Runs `action()` (a QCoro::Task<R>) in the member's chain while the reviewed write is still the
    // queued one, then takes that write out. Throws VaultPendingReviewChangedException otherwise.
    template <typename Action>
    auto resolveReviewed(QString member, VaultMutation reviewed, Action action) -> decltype(action()) {
        using R = typename decltype(action())::value_type;
        return resolveReviewedTask<R>(this, std::move(member), std::move(reviewed), std::move(action));
    }

    // One collection write (online insert or update, import row). `job()` returns a QCoro::Task<R>.
    template <typename Job>
    auto withAccountMutation(Job job) -> decltype(job()) {
        using R = typename decltype(job())::value_type;
        return accountMutationTask<R>(m_sections, std::move(job));
    }

    // A bulk job over the member's whole collection; `job(queue)` gets a copy of the member's queue.
    template <typename Job>
    auto withExclusiveAccountMutation(QString member, Job job)
        -> decltype(job(std::vector<VaultMutation>{})) {
        using R = typename decltype(job(std::vector<VaultMutation>{}))::value_type;
        return exclusiveMutationTask<R>(this, std::move(member), std::move(job));
    }

    // The account merge: runs only while nobody writes and every member's queue is empty.
    template <typename Job>
    auto withEmptyAccountMerge(Job job) -> decltype(job()) {
        using R = typename decltype(job())::value_type;
        return emptyMergeTask<R>(this, std::move(job));
    }

    [[nodiscard]] std::filesystem::path file(const QString& member) const;

private:
    // Throws VaultOutboxReadException for a file or an entry that cannot be trusted.
    [[nodiscard]] std::vector<VaultMutation> readFile(const QString& member) const;
    void writeFile(const QString& member, const std::vector<VaultMutation>& entries) const;
    void notify() const;
    // Reads every member's queue; throws VaultAccountMergePendingException when one is not empty.
    void checkEveryQueueEmpty() const;
    QCoro::Task<void> prepareMerge();
    [[nodiscard]] bool removeIfStillSent(const QString& member, const VaultMutation& sent) const;

    template <typename R, typename Action>
    static QCoro::Task<R> resolveReviewedTask(VaultOutboxStore* self, QString member, VaultMutation reviewed,
                                              Action action) {
        self->m_sections.admit(member);
        auto inChain =
            self->m_sections.inChain(member, [self, member, reviewed, action]() mutable -> QCoro::Task<R> {
                auto queue = self->readFile(member);
                const auto it = std::find_if(queue.begin(), queue.end(),
                                             [&](const VaultMutation& m) { return m.id == reviewed.id; });
                if (it == queue.end() || !sameMutation(*it, reviewed))
                    throw VaultPendingReviewChangedException();
                const auto index = it - queue.begin();
                if constexpr (std::is_void_v<R>) {
                    co_await action();
                    queue.erase(queue.begin() + index);
                    self->writeFile(member, queue);
                    self->notify();
                } else {
                    R value = co_await action();
                    queue.erase(queue.begin() + index);
                    self->writeFile(member, queue);
                    self->notify();
                    co_return value;
                }
            });
        co_return co_await std::move(inChain);
    }

    struct AccountWriteCount {
        VaultOutboxSections& sections;
        explicit AccountWriteCount(VaultOutboxSections& s)
            : sections(s) {
            ++sections.m_accountWrites;
        }
        ~AccountWriteCount() { --sections.m_accountWrites; }
        AccountWriteCount(const AccountWriteCount&) = delete;
        AccountWriteCount& operator=(const AccountWriteCount&) = delete;
    };

    template <typename R, typename Job>
    static QCoro::Task<R> accountMutationTask(VaultOutboxSections& sections, Job job) {
        sections.admit(std::nullopt);
        if (sections.anyExclusive())
            throw VaultAccountMergeBusyException();
        AccountWriteCount counted(sections);
        co_return co_await job();
    }

    template <typename R, typename Job>
    static QCoro::Task<R> exclusiveMutationTask(VaultOutboxStore* self, QString member, Job job) {
        VaultOutboxSections& sections = self->m_sections;
        sections.admit(member);
        if (sections.accountWrites() > 0)
            throw VaultAccountMergeBusyException();
        struct Hold {
            VaultOutboxSections& sections;
            QString member;
            ~Hold() { sections.m_exclusiveOwners.erase(member); }
        } hold{sections, member};
        sections.m_exclusiveOwners.insert(member);
        AccountWriteCount counted(sections);
        auto read = sections.inChain(member, [self, member]() -> QCoro::Task<std::vector<VaultMutation>> {
            co_return self->readFile(member);
        });
        const std::vector<VaultMutation> queue = co_await std::move(read);
        co_return co_await job(queue);
    }

    template <typename R, typename Job>
    static QCoro::Task<R> emptyMergeTask(VaultOutboxStore* self, Job job) {
        VaultOutboxSections& sections = self->m_sections;
        sections.admit(std::nullopt);
        if (sections.accountWrites() > 0)
            throw VaultAccountMergeBusyException();
        struct Flag {
            VaultOutboxSections& sections;
            ~Flag() { sections.m_merging = false; }
        } flag{sections};
        sections.m_merging = true;
        auto prepared = self->prepareMerge();
        co_await std::move(prepared);
        try {
            co_return co_await job();
        } catch (const FileSystemError&) {
            throw VaultOutboxReadException();
        }
    }

    MemberQueueFile m_file;
    VaultOutboxHooks m_hooks;
    Clock& m_clock;
    VaultOutboxSections& m_sections;
};

} // namespace dadav
