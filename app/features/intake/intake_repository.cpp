// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_repository.h"

#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/prefs/preferences.h"
#include "data/scan_code.h"
#include "features/identify/identify_repository.h"
#include "features/vault/vault_rows.h"

#include <algorithm>
#include <chrono>

namespace dadav {

namespace {

using namespace std::chrono_literals;

// Holds a member's intake entries in memory, fills their drafts through barcode and photo lookups,
// and stores the list as text when it changes. New, retried and restored work goes through enqueue
// to drain, which starts at most kMaxLookups jobs; runJob writes outcomes back by way of replace
// or fail, which also publish and persist. Entries can be removed while a lookup is suspended, so
// they are found again by id after each wait. Once disposed, entry finds nothing and changes are
// ignored.
constexpr auto kPruneDelay = 8s;
const QString kPhotoGone = QStringLiteral("The local photo is no longer available. Take it again.");

// Lays the keys of over on top of base, one level deep. {"brand":"B","steel":"m390"} with
// {"brand":"C"} over it gives {"brand":"C","steel":"m390"}; a null in over replaces a value too. A
// base that is no object counts as empty, and an over that is no object changes nothing.
Json overlaid(Json base, const Json& over) {
    if (!base.is_object())
        base = Json::object();
    if (over.is_object())
        for (auto it = over.begin(); it != over.end(); ++it)
            base[it.key()] = it.value();
    return base;
}

IntakeStatus statusFor(const Json& draft) {
    return isReady(draft) ? IntakeStatus::ready : IntakeStatus::needsDetails;
}

} // namespace

// Rethrows the stored exception to sort it by type: three known types supply their own text, the
// rest get the fallback. The pointer must not be null, so call it with std::current_exception()
// from inside a catch block.
QString IntakeRepository::failureMessage(const std::exception_ptr& error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const StateError& e) {
        return QString::fromUtf8(e.what());
    } catch (const FormatError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

// Each callback shares ownership of the repository, so it lives as long as the services do. Photos
// are always uploaded with the jpg extension.
void useIdentifyRepository(IntakeServices& services, std::shared_ptr<IdentifyRepository> repo) {
    services.lookupBarcode = [repo](QString code) { return repo->lookupBarcode(std::move(code)); };
    services.uploadPhoto = [repo](QByteArray bytes, std::optional<QString> member) {
        return repo->uploadPhoto(std::move(bytes), QStringLiteral("jpg"), std::move(member));
    };
    services.identify = [repo](QString url, std::optional<QString> member) {
        return repo->identify(std::move(url), std::move(member));
    };
}

// Wraps the synchronous preferences in tasks, the form the queue awaits.
void usePreferences(IntakeServices& services, std::shared_ptr<Preferences> prefs) {
    services.readPreference = [prefs](QString key) -> QCoro::Task<std::optional<QString>> {
        co_return prefs->getString(key);
    };
    // Only a failed write becomes false; other exceptions pass through to the awaiting task.
    services.writePreference = [prefs](QString key, QString text) -> QCoro::Task<bool> {
        try {
            prefs->setString(key, text);
            co_return true;
        } catch (const PreferencesWriteError&) {
            co_return false;
        }
    };
}

// Construction takes two steps because restore calls shared_from_this, which needs a shared_ptr
// that already owns the object. Without a member there is nothing to restore.
std::shared_ptr<IntakeRepository> IntakeRepository::create(IntakeServices services,
                                                           std::optional<QString> memberId) {
    std::shared_ptr<IntakeRepository> repo(new IntakeRepository(std::move(services), std::move(memberId)));
    if (repo->m_memberId)
        repo->m_restored = share(repo->restore());
    return repo;
}

IntakeRepository::IntakeRepository(IntakeServices services, std::optional<QString> memberId)
    : m_services(std::move(services))
    , m_memberId(std::move(memberId)) {
    // addBarcode and pruneAfter use the clock without a check, so it must be set from here on.
    if (!m_services.clock)
        m_services.clock = &Clock::system();
}

IntakeRepository::~IntakeRepository() = default;

// The pointer leads into m_entries and holds only until the list changes: do not keep it across a
// co_await, an append or a removal. A disposed queue answers null, which callers treat like a
// removed entry.
const IntakeEntry* IntakeRepository::entry(const QString& id) const {
    if (m_disposed)
        return nullptr;
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&id](const IntakeEntry& e) { return e.id == id; });
    return it == m_entries.end() ? nullptr : &*it;
}

// Swaps one entry for the result of change, which sees the entry as it is now. An unknown id does
// nothing, not even a signal or a write.
void IntakeRepository::replace(const QString& id,
                               const std::function<IntakeEntry(const IntakeEntry&)>& change) {
    if (m_disposed)
        return;
    for (IntakeEntry& e : m_entries) {
        if (e.id == id) {
            e = change(e);
            // Without this, encodedQueue would find the text from before the change and store
            // that.
            m_encoded.remove(id);
            publish();
            persist();
            return;
        }
    }
}

void IntakeRepository::append(IntakeEntry e) {
    if (m_disposed)
        return;
    m_entries.push_back(std::move(e));
    publish();
    persist();
}

// Touches only status and error, so an uploaded photo's address stays for a retry.
void IntakeRepository::fail(const QString& id, const QString& message) {
    replace(id, [&message](const IntakeEntry& e) {
        return e.copyWith({.status = IntakeStatus::failed, .error = message});
    });
}

void IntakeRepository::publish() {
    Q_EMIT entriesChanged();
}

// Changes made while a write is waiting share that write, since the text is built only when it
// runs.
void IntakeRepository::persist() {
    if (!m_memberId || m_waitingWrite)
        return;
    const std::uint64_t write = ++m_writeCount;
    // Set before the task is handed over: if it began at once and the mark came later, writeQueue
    // could not clear it and no further write would be queued.
    m_waitingWrite = write;
    auto self = shared_from_this();
    runDetached(m_writes.run(0, [self, write] { return self->writeQueue(write); }),
                QStringLiteral("intake queue write"));
}

QCoro::Task<void> IntakeRepository::writeQueue(std::uint64_t write) {
    auto self = shared_from_this();
    // Nothing may replace the stored queue before it has been read.
    co_await m_restored;
    // Cleared just before the text is built, with no suspension between. A change that arrives
    // while the preference is being written therefore queues a write of its own.
    if (m_waitingWrite == write)
        m_waitingWrite.reset();
    // The list as it is when this write runs: later changes are already in it.
    (void)co_await m_services.writePreference(intakeQueueKey(*m_memberId), encodedQueue());
}

// Encodes only entries with no cached text, so one change in a queue of twenty costs one encoding.
// replace, remove and pruneAfter drop the cached texts that no longer hold.
QString IntakeRepository::encodedQueue() const {
    for (const IntakeEntry& e : m_entries)
        if (e.status != IntakeStatus::committed && !m_encoded.contains(e.id))
            m_encoded.insert(e.id, encodeIntakeEntry(e));
    // Pointers taken only once the table no longer grows.
    std::vector<const QByteArray*> pieces;
    pieces.reserve(m_entries.size());
    // The status test must match the one in the first loop; that is why constFind is sure to find
    // a text here.
    for (const IntakeEntry& e : m_entries)
        if (e.status != IntakeStatus::committed)
            pieces.push_back(&*m_encoded.constFind(e.id));
    return joinIntakeQueue(pieces);
}

// persist runs its writes under key 0, so draining that key covers the queue's writes.
SharedFuture<void> IntakeRepository::writesDrained() const {
    return m_writes.drained(0);
}

// Puts the stored entries in front of those already in memory. If the store can't be read, is
// empty or decodes to nothing, the list stays as it is.
QCoro::Task<void> IntakeRepository::restore() {
    auto self = shared_from_this();
    std::optional<QString> text;
    try {
        text = co_await m_services.readPreference(intakeQueueKey(*m_memberId));
    } catch (...) {
        co_return; // an unreadable store restores nothing
    }
    if (!text || m_disposed)
        co_return;
    std::vector<IntakeEntry> restored = decodeIntakeQueue(*text);
    if (restored.empty())
        co_return;
    // An id already in memory wins over its stored copy.
    QSet<QString> present;
    for (const IntakeEntry& e : m_entries)
        present.insert(e.id);
    std::vector<IntakeEntry> merged;
    std::vector<QString> relookups;
    for (IntakeEntry& e : restored) {
        if (present.contains(e.id))
            continue;
        // Noted before the move below, which leaves e without a usable id.
        if (e.source == IntakeSource::barcode && e.status == IntakeStatus::looking && e.code)
            relookups.push_back(e.id);
        merged.push_back(std::move(e));
    }
    // Entries captured while the store was read come after the restored ones.
    for (IntakeEntry& e : m_entries)
        merged.push_back(std::move(e));
    m_entries = std::move(merged);
    // No persist here: entries captured during the read asked for their write in append, and that
    // write waits for m_restored.
    publish();
    // Queued only now, because a lookup whose id is not yet in m_entries ends without doing
    // anything.
    for (const QString& id : relookups)
        enqueue({.id = id});
}

// Returns false for text that is no scan payload and for a code repeated within the cooldown.
bool IntakeRepository::addBarcode(const QString& text) {
    if (m_disposed)
        return false;
    const std::optional<ScanPayload> payload = classifyScanPayload(text);
    // The cooldown is asked only about a recognised payload, so other text starts no window.
    // Monotonic time keeps it independent of changes to the wall clock.
    if (!payload || !m_cooldown.accepts(payload->value, m_services.clock->monotonic()))
        return false;
    IntakeEntry e;
    e.id = vault_rows::uuidV4();
    e.source = IntakeSource::barcode;
    e.code = payload->value;
    const QString id = e.id;
    // Appended before the job is queued, since the job finds its entry by id.
    append(std::move(e));
    enqueue({.id = id});
    return true;
}

bool IntakeRepository::addPhoto(const QByteArray& jpeg) {
    if (m_disposed || jpeg.isEmpty())
        return false;
    IntakeEntry e;
    e.id = vault_rows::uuidV4();
    e.source = IntakeSource::photo;
    const QString id = e.id;
    // The bytes live only in memory and are not part of the stored entry. They are kept so that a
    // retry can upload them again.
    m_photos.insert(id, jpeg);
    append(std::move(e));
    enqueue({.id = id, .barcode = false, .bytes = jpeg});
    return true;
}

// An empty price clears the field. An entry with a locked save keeps the price it has.
void IntakeRepository::setPrice(const QString& id, std::optional<double> price) {
    const IntakeEntry* e = entry(id);
    if (!e || e->saveLocked())
        return;
    replace(id, [price](const IntakeEntry& old) { return old.copyWith({.purchasePrice = price}); });
}

// Picks the shortest way back into the queue. A barcode is looked up by its code, an uploaded
// photo skips the upload, and a photo with only local bytes starts from the upload. With none of
// these left the entry fails.
void IntakeRepository::queuePhotoWork(const IntakeEntry& e) {
    if (e.source == IntakeSource::barcode && e.code)
        enqueue({.id = e.id});
    else if (e.source == IntakeSource::photo && e.photoUrl)
        enqueue({.id = e.id, .barcode = false, .imageUrl = e.photoUrl});
    else if (e.source == IntakeSource::photo && m_photos.contains(e.id))
        enqueue({.id = e.id, .barcode = false, .bytes = m_photos.value(e.id)});
    else
        fail(e.id, kPhotoGone);
}

void IntakeRepository::retry(const QString& id) {
    const IntakeEntry* e = entry(id);
    if (!e || e->status != IntakeStatus::failed)
        return;
    // A recorded save is retried by the save itself, which first looks for the reserved item id.
    if (e->savePayload) {
        // The repository and the id are parameters and not captures: a coroutine keeps its
        // parameters in its own frame, while captures would go away with the lambda.
        const auto retrySave = [](std::shared_ptr<IntakeRepository> repo,
                                  QString entryId) -> QCoro::Task<void> {
            (void)co_await repo->commit(std::move(entryId));
        };
        runDetached(retrySave(shared_from_this(), id), QStringLiteral("intake save retry"));
        return;
    }
    if (e->legacySaveUncertain())
        return;
    replace(id, [](const IntakeEntry& old) {
        return old.copyWith({.status = IntakeStatus::looking, .error = std::optional<QString>()});
    });
    // Fetched again, so the work is chosen from the entry as replace left it.
    if (const IntakeEntry* now = entry(id))
        queuePhotoWork(*now);
}

// The copy gets its own id and takes over neither the knife id nor any save data, so it can be
// saved as a separate item.
void IntakeRepository::duplicate(const QString& id) {
    const IntakeEntry* found = entry(id);
    if (!found || found->saveLocked())
        return;
    const IntakeEntry& original = *found;
    IntakeEntry copy;
    copy.id = vault_rows::uuidV4();
    copy.source = original.source;
    copy.code = original.code;
    copy.photoUrl = original.photoUrl;
    copy.draft = original.draft;
    copy.purchasePrice = original.purchasePrice;
    // A copy of a committed entry is not itself saved, so its status is worked out again from the
    // draft.
    if (original.status == IntakeStatus::committed) {
        copy.status = statusFor(original.draft);
    } else {
        copy.status = original.status;
        copy.error = original.error;
    }
    if (m_photos.contains(original.id))
        m_photos.insert(copy.id, m_photos.value(original.id));
    // The entry is moved into the list next, and the append may reallocate it, which would leave
    // original dangling. This copy is used afterwards instead.
    const IntakeEntry added = copy;
    append(std::move(copy));
    // The original's job writes only to the original's id, so a copy that is still looking needs a
    // job of its own.
    if (added.status == IntakeStatus::looking)
        queuePhotoWork(added);
}

// Refused while the entry is being saved. A lookup still queued or running for it finds no entry
// and drops its result.
void IntakeRepository::remove(const QString& id) {
    if (m_disposed || m_saving.contains(id))
        return;
    m_photos.remove(id);
    m_encoded.remove(id);
    const auto before = m_entries.size();
    std::erase_if(m_entries, [&id](const IntakeEntry& e) { return e.id == id; });
    if (m_entries.size() != before) {
        publish();
        persist();
    }
}

std::optional<QByteArray> IntakeRepository::localPhoto(const QString& id) const {
    const auto it = m_photos.constFind(id);
    return it == m_photos.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

// Queued jobs are dropped. Running ones are not cancelled, but stop at their next check.
void IntakeRepository::dispose() {
    m_disposed = true;
    ++m_pruneGeneration;
    m_jobs.clear();
}

void IntakeRepository::enqueue(Job job) {
    m_jobs.push_back(std::move(job));
    drain();
}

void IntakeRepository::drain() {
    while (!m_disposed && m_running < kMaxLookups && !m_jobs.empty()) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Counted before the start, because a job can end without waiting and call drain itself.
        ++m_running;
        runDetached(runJob(std::move(job)), QStringLiteral("intake lookup"));
    }
}

// Owns the repository for the whole job, since the lookups take no handle of their own. Catching
// everything makes sure the slot below is given back; a lost one would lower the number of
// parallel lookups for good.
QCoro::Task<void> IntakeRepository::runJob(Job job) {
    auto self = shared_from_this();
    try {
        if (job.barcode)
            co_await lookupBarcode(job.id);
        else
            co_await lookupPhoto(job.id, std::move(job.bytes), std::move(job.imageUrl));
    } catch (...) {
        // Each lookup records its own failures on the entry.
    }
    --m_running;
    drain();
}

QCoro::Task<void> IntakeRepository::lookupBarcode(QString id) {
    const IntakeEntry* e = entry(id);
    if (!e || !e->code)
        co_return;
    try {
        const Json answer = co_await m_services.lookupBarcode(*e->code);
        if (!entry(id))
            co_return; // removed while the lookup ran
        // Merges into the draft as it is now, so edits made during the lookup stay unless the
        // answer has the same key.
        replace(id, [&answer](const IntakeEntry& old) {
            return old.copyWith({.status = statusFor(answer),
                                 .draft = overlaid(old.draft, answer),
                                 .error = std::optional<QString>()});
        });
    } catch (...) {
        fail(id, failureMessage(std::current_exception(), QStringLiteral("Lookup failed — try again.")));
    }
}

QCoro::Task<void> IntakeRepository::lookupPhoto(QString id, std::optional<QByteArray> bytes,
                                                std::optional<QString> imageUrl) {
    if (!entry(id))
        co_return;
    try {
        // A known address means the photo was uploaded earlier, so the job goes straight to
        // identification.
        if (!imageUrl) {
            if (!bytes) {
                fail(id, kPhotoGone);
                co_return;
            }
            const QString url = co_await m_services.uploadPhoto(*bytes, m_memberId);
            if (!entry(id))
                co_return;
            // Stored before identification starts, so that a failure there leaves the address for
            // a retry.
            replace(id, [&url](const IntakeEntry& old) { return old.copyWith({.photoUrl = url}); });
            imageUrl = url;
        }
        // replace has just told listeners about the change, and one of them may have removed the
        // entry; identification is then not started.
        if (!entry(id))
            co_return;
        const IdentifyResult result = co_await m_services.identify(*imageUrl, m_memberId);
        if (m_disposed)
            co_return;
        // Comes before the check for the entry, because the balance may have changed even if the
        // entry was removed meanwhile.
        if (m_services.refreshCredits)
            m_services.refreshCredits();
        if (!entry(id))
            co_return;
        const QString url = *imageUrl;
        if (!result.identified) {
            const QString reason = result.reason.value_or(QStringLiteral("Couldn't identify this item."));
            // Only the photo address is added to the draft, and the entry is left for manual
            // completion. A reason "Too dark." becomes "Too dark. No credits were charged."
            replace(id, [&](const IntakeEntry& old) {
                Json draft = old.draft;
                draft["cover_image_url"] = toStdString(url);
                return old.copyWith({.status = IntakeStatus::needsDetails,
                                     .draft = std::move(draft),
                                     .error = reason + QStringLiteral(" No credits were charged.")});
            });
            co_return;
        }
        // A result without a draft still yields an object, so the photo address can be set on it.
        Json found = result.draft.value_or(Json::object());
        found["cover_image_url"] = toStdString(url);
        replace(id, [&found](const IntakeEntry& old) {
            return old.copyWith({.status = statusFor(found),
                                 .draft = overlaid(old.draft, found),
                                 .error = std::optional<QString>()});
        });
    } catch (const ApiException& e) {
        if (m_disposed)
            co_return;
        // The balance is refreshed after an API failure as well.
        if (m_services.refreshCredits)
            m_services.refreshCredits();
        // Status 402 means payment is required, so it gets a fixed text in place of the server's
        // message.
        fail(id, e.status() == 402 ? QStringLiteral("You're out of credits.") : e.message());
    } catch (...) {
        fail(id,
             failureMessage(std::current_exception(), QStringLiteral("Identification failed — try again.")));
    }
}

// Each call makes the earlier timers stale. With saves at 0 s and 5 s, the first timer wakes at 8
// s, sees a newer generation and ends; the second removes both entries at 13 s.
void IntakeRepository::scheduleCommittedPrune() {
    const std::uint64_t generation = ++m_pruneGeneration;
    runDetached(pruneAfter(generation), QStringLiteral("intake prune"));
}

QCoro::Task<void> IntakeRepository::pruneAfter(std::uint64_t generation) {
    auto self = shared_from_this();
    co_await m_services.clock->sleep(std::chrono::duration_cast<Clock::Duration>(kPruneDelay));
    // A later confirmed save started a new timer, or the queue was disposed.
    if (m_disposed || generation != m_pruneGeneration)
        co_return;
    const auto before = m_entries.size();
    // Photos and cached texts go first, while the ids of the committed entries can still be read
    // from the list.
    for (const IntakeEntry& e : m_entries)
        if (e.status == IntakeStatus::committed) {
            m_photos.remove(e.id);
            m_encoded.remove(e.id);
        }
    std::erase_if(m_entries, [](const IntakeEntry& e) { return e.status == IntakeStatus::committed; });
    if (m_entries.size() != before) {
        publish();
        persist();
    }
}

} // namespace dadav
