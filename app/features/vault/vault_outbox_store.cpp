// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_outbox_store.h"

namespace dadav {

namespace fs = std::filesystem;

namespace {

// The file in each member's outbox folder; stored queues rely on the name and its JSON.
constexpr char kFileName[] = "vault_writes_v1.json";

// Yields end() when the item has no queued write, so callers must test the result before using it.
std::vector<VaultMutation>::iterator findItem(std::vector<VaultMutation>& queue, const QString& itemId) {
    return std::find_if(queue.begin(), queue.end(), [&](const VaultMutation& m) { return m.id == itemId; });
}

// Works on a copy of the queued write and needs an object payload, since it walks the columns by
// key. The id and queue time stay those of the first write. Queued {a:1, b:2} merged with {b:3,
// c:4} gives {a:1, b:3, c:4}.
VaultMutation merged(const VaultMutation& queued, VaultMutationOp op, const Json& payload,
                     const std::optional<QString>& expectedUpdatedAt) {
    VaultMutation m = queued;
    // A queued insert stays an insert whatever op follows, because the row it creates has not been
    // confirmed as sent yet.
    if (queued.op != VaultMutationOp::Insert)
        m.op = op;
    for (auto it = payload.begin(); it != payload.end(); ++it)
        m.payload[it.key()] = it.value(); // an existing member keeps its place, a new one goes last
    // The first known value wins; a later edit only fills it in when the queued write has none.
    if (!m.expectedUpdatedAt)
        m.expectedUpdatedAt = expectedUpdatedAt;
    return m;
}

// The queue file's entries as writes; one that is not a well-formed write makes the whole queue
// untrusted.
std::vector<VaultMutation> decoded(const std::vector<Json>& entries) {
    std::vector<VaultMutation> queue;
    queue.reserve(entries.size());
    try {
        for (const auto& entry : entries)
            queue.push_back(VaultMutation::fromJson(entry));
    } catch (const JsonFormatError&) {
        // Only format errors are translated; other exceptions pass through unchanged.
        throw VaultOutboxReadException();
    }
    return queue;
}

} // namespace

// --- sections ---------------------------------------------------------------------------------

VaultOutboxSections& VaultOutboxSections::process() {
    static VaultOutboxSections sections;
    return sections;
}

// Checks without reserving anything. With no member given, only a running merge is refused.
void VaultOutboxSections::admit(const std::optional<QString>& member) const {
    if (m_merging || (member && holdsExclusively(*member)))
        throw VaultAccountMergeBusyException();
}

// --- the file ---------------------------------------------------------------------------------

VaultOutboxStore::VaultOutboxStore(fs::path applicationSupport, VaultOutboxHooks hooks, Clock& clock,
                                   VaultOutboxSections& sections)
    : m_file(std::move(applicationSupport), kFileName)
    , m_hooks(std::move(hooks))
    , m_clock(clock)
    , m_sections(sections) {}

fs::path VaultOutboxStore::file(const QString& member) const {
    return m_file.file(member);
}

// The hook is optional, and calling an empty std::function would throw.
void VaultOutboxStore::notify() const {
    if (m_hooks.notifyChanged)
        m_hooks.notifyChanged();
}

// Has no locking of its own, so callers run it inside the member's chain. File-level and
// entry-level damage both surface as the same exception.
std::vector<VaultMutation> VaultOutboxStore::readFile(const QString& member) const {
    std::vector<Json> entries;
    try {
        entries = m_file.read(member);
    } catch (const UntrustedQueueFileError&) {
        throw VaultOutboxReadException();
    }
    return decoded(entries);
}

// Stores the complete queue, so callers pass every entry that is to survive, not just the changed
// one.
void VaultOutboxStore::writeFile(const QString& member, const std::vector<VaultMutation>& entries) const {
    std::vector<Json> encoded;
    encoded.reserve(entries.size());
    for (const auto& entry : entries)
        encoded.push_back(entry.toJson());
    m_file.write(member, encoded);
}

// --- operations -------------------------------------------------------------------------------

QCoro::Task<std::vector<VaultMutation>> VaultOutboxStore::read(QString member) {
    // There is no admit() here, so reading stays possible during a merge or bulk job. The
    // operation captures this, so the store must outlive it.
    return m_sections.inChain(
        member, [this, member]() -> QCoro::Task<std::vector<VaultMutation>> { co_return readFile(member); });
}

// The answer describes the queue at the time of the read; a later operation may already have
// changed it.
QCoro::Task<bool> VaultOutboxStore::contains(QString member, QString itemId) {
    auto reading = read(member);
    const auto queue = co_await std::move(reading);
    co_return std::any_of(queue.begin(), queue.end(), [&](const VaultMutation& m) { return m.id == itemId; });
}

QCoro::Task<void> VaultOutboxStore::enqueue(QString member, VaultMutationOp op, QString itemId, Json payload,
                                            std::optional<QString> expectedUpdatedAt) {
    if (!payload.is_object())
        throw std::invalid_argument("a queued write needs an object of columns");
    // Admission is tested before joining the chain. Work that has already joined still runs if a
    // merge starts afterwards, which is why the merge drains the chains first.
    m_sections.admit(member);
    auto work = m_sections.inChain(
        member, [this, member, op, itemId, payload, expectedUpdatedAt]() -> QCoro::Task<void> {
            // Reading, changing and writing form one chain step; split up, two enqueues could each
            // write back a queue lacking the other's entry.
            auto queue = readFile(member);
            const auto it = findItem(queue, itemId);
            if (it == queue.end())
                queue.push_back(VaultMutation{op, itemId, payload, m_clock.nowUtc(), expectedUpdatedAt});
            else
                *it = merged(*it, op, payload, expectedUpdatedAt);
            // Notification follows the write, so a failed write throws without announcing a
            // change.
            writeFile(member, queue);
            notify();
            co_return;
        });
    co_await std::move(work);
}

// Returns the write taken out, or nullopt for an item that is not queued, in which case neither
// the file nor the hook is touched.
QCoro::Task<std::optional<VaultMutation>> VaultOutboxStore::remove(QString member, QString itemId) {
    m_sections.admit(member);
    auto work =
        m_sections.inChain(member, [this, member, itemId]() -> QCoro::Task<std::optional<VaultMutation>> {
            auto queue = readFile(member);
            const auto it = findItem(queue, itemId);
            if (it == queue.end())
                co_return std::nullopt;
            // Copied first because erase invalidates the iterator.
            VaultMutation removed = *it;
            queue.erase(it);
            writeFile(member, queue);
            notify();
            co_return removed;
        });
    co_return co_await std::move(work);
}

QCoro::Task<void> VaultOutboxStore::clear(QString member) {
    m_sections.admit(member);
    auto work = m_sections.inChain(member, [this, member]() -> QCoro::Task<void> {
        if (m_file.remove(member))
            notify();
        co_return;
    });
    co_await std::move(work);
}

// Must run inside the member's chain, as it reads and rewrites the file. Returns true only when
// the entry was taken out.
bool VaultOutboxStore::removeIfStillSent(const QString& member, const VaultMutation& sent) const {
    auto queue = readFile(member);
    const auto it =
        std::find_if(queue.begin(), queue.end(), [&](const VaultMutation& m) { return m.id == sent.id; });
    // Merged with a newer edit meanwhile: it stays and is sent again; gone: nothing to do.
    if (it == queue.end() || !sameMutation(*it, sent))
        return false;
    queue.erase(it);
    writeFile(member, queue);
    notify();
    return true;
}

// Picking and removing are separate chain steps with the sending between them, outside the chain,
// so edits can be queued during a slow send. With A, B, C queued and B permanently rejected, A and
// C are sent and B stays; if B fails transiently, the loop ends before C. The skipped set lives
// for one flush, so the next one tries B again.
QCoro::Task<VaultOutboxFlushResult> VaultOutboxStore::flush(QString member, Sender sender) {
    m_sections.admit(member);
    VaultOutboxFlushResult result;
    std::set<QString> skipped;
    for (;;) {
        // Read afresh on each pass, so writes queued during the flush are sent too.
        auto picking = m_sections.inChain(
            member, [this, member, skipped]() -> QCoro::Task<std::optional<VaultMutation>> {
                for (auto& entry : readFile(member))
                    if (skipped.count(entry.id) == 0)
                        co_return entry;
                co_return std::nullopt;
            });
        const std::optional<VaultMutation> picked = co_await std::move(picking);
        if (!picked)
            break;

        // The error is kept for after the try block, so that a failure to update the queue file is
        // not mistaken for a failed send.
        std::exception_ptr error;
        try {
            auto sending = sender(*picked);
            co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            auto removing = m_sections.inChain(member, [this, member, sent = *picked]() -> QCoro::Task<bool> {
                co_return removeIfStillSent(member, sent);
            });
            // On false the item is not listed as flushed; if a newer edit was merged in, the next
            // pass picks it up again.
            if (co_await std::move(removing))
                result.flushed.push_back(*picked);
            continue;
        }

        // Message and code are each taken from the first failure that supplies one; later failures
        // do not overwrite them.
        if (!result.failureMessage)
            result.failureMessage = vaultSyncFailureMessage(error);
        if (!result.failureCode)
            result.failureCode = vaultSyncFailureCode(error);
        result.hasPending = true;
        // Tested before permanent rejection, so a loan conflict is never also listed as rejected.
        if (isVaultLoanConflict(error)) {
            skipped.insert(picked->id);
            result.loanConflicts.push_back(*picked);
            continue;
        }
        if (!isVaultPermanentRejection(error)) {
            // Transient: stop here so that no later write overtakes this one.
            if (!isQuietTransientFailure(error) && m_hooks.reportUnexpected)
                m_hooks.reportUnexpected(error);
            break;
        }
        result.rejected.push_back(*picked);
        // Rethrowing is how the exception's type is found out; other types end in the empty
        // handler, as the write is already recorded as rejected.
        try {
            std::rethrow_exception(error);
        } catch (const VaultEditConflictException&) {
            result.conflictIds.push_back(picked->id);
        } catch (...) {
        }
        // Without this the next pass would pick the same entry again and the loop would not end.
        skipped.insert(picked->id);
    }
    co_return result;
}

// --- account merge ----------------------------------------------------------------------------

void VaultOutboxStore::checkEveryQueueEmpty() const {
    try {
        // The first non-empty queue ends the walk by throwing. Entries are decoded rather than
        // just counted, so a malformed one is reported as unreadable.
        m_file.forEachMember([](const std::vector<Json>& entries) {
            if (!decoded(entries).empty())
                throw VaultAccountMergePendingException();
        });
    } catch (const UntrustedQueueFileError&) {
        throw VaultOutboxReadException();
    }
}

// Expects the merging flag to be set already: new writes are then refused while admitted ones
// finish, and only after that is the emptiness check meaningful. File system errors, which
// ordinary reads pass on, become VaultOutboxReadException here.
QCoro::Task<void> VaultOutboxStore::prepareMerge() {
    auto drained = m_sections.drainAllChains();
    co_await std::move(drained);
    try {
        checkEveryQueueEmpty();
    } catch (const FileSystemError&) {
        throw VaultOutboxReadException();
    }
}

} // namespace dadav
