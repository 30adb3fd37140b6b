// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/collection_ai.h"

#include "core/api/api_client.h"
#include "core/errors/errors.h"
#include "core/http/http_errors.h"
#include "core/http/http_stream.h"
#include "data/knife.h"
#include "features/vault/vault_outbox_store.h"

#include <QSet>

namespace dadav {

namespace {

using namespace collection_ai_text;

// Chooses which of a user's pieces a bulk AI job may touch, then sends them to the server in small
// chunks and adds up the results. A plan fixes the eligible ids once; the runner holds the
// outbox's exclusive account mutation for the whole run and sends one request per chunk. A chunk
// is answered by one JSON object or, for the photo actions, by a stream of lines that the line
// reader cuts out of raw bytes. Checkpoints around the awaits compare the signed-in user and the
// stop flag, and a run that can't go on ends by exception.
const QString kStorageMark = QStringLiteral("/storage/v1/object/");

// An empty text counts as missing, just like no value; a text of spaces counts as present.
bool textMissing(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}

// The item's own fields, read where the write map would take them from.
bool anySpecMissing(const Knife& k) {
    // These are the specs of kCollectionAiSpecKeys in the same order. A spec added there needs its
    // field here too, or a piece that lacks nothing else is not picked for filling.
    return k.bladeSteel.isEmpty() || textMissing(k.bladeShape) || textMissing(k.bladeGrind) ||
           textMissing(k.bladeFinish) || textMissing(k.bladeColor) || textMissing(k.damascusPattern) ||
           textMissing(k.handleMaterial) || textMissing(k.scaleColor) || textMissing(k.pocketClip) ||
           textMissing(k.clipMaterial) || textMissing(k.backspacerMaterial) ||
           textMissing(k.pivotCollarMaterial) || textMissing(k.inlayMaterial) || textMissing(k.lockType) ||
           textMissing(k.opener) || textMissing(k.bearings) || !k.bladeLengthMm || !k.bladeThicknessMm ||
           !k.weightG;
}

// Counts nothing but a JSON true: an absent key, the number 1 or the text "true" all read as
// false.
bool flagSet(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// An absent key and a value of another type give the same empty result, so the caller decides
// whether that is an error. Integers come back as doubles.
std::optional<double> numberAt(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Statuses without a case of their own, such as 404 or 500, read as a connection problem.
QString statusSentence(int status) {
    switch (status) {
    case 401:
    case 403:
        return kSessionChanged;
    case 402:
        return kOutOfCredits;
    case 429:
        return kRateLimited;
    case 503:
        return kUnavailable;
    default:
        return kConnection;
    }
}

// Starts as an array because a default Json is null: with no ids the body must still hold [].
Json idArray(const QStringList& ids) {
    Json array = Json::array();
    for (const QString& id : ids)
        array.push_back(id.toStdString());
    return array;
}

} // namespace

const std::vector<const char*> kCollectionAiSpecKeys = {
    "blade_steel",     "blade_shape",         "blade_grind",
    "blade_finish",    "blade_color",         "damascus_pattern",
    "handle_material", "scale_color",         "pocket_clip",
    "clip_material",   "backspacer_material", "pivot_collar_material",
    "inlay_material",  "lock_type",           "opener",
    "bearings",        "blade_length_mm",     "blade_thickness_mm",
    "weight_g"};

// The switch has no default, so a compiler can warn when a new action is left out; the empty
// result below it is for a value outside the enum.
QString collectionAiActionName(CollectionAiAction action) {
    switch (action) {
    case CollectionAiAction::valueMissing:
        return QStringLiteral("CollectionAiAction.valueMissing");
    case CollectionAiAction::refreshValues:
        return QStringLiteral("CollectionAiAction.refreshValues");
    case CollectionAiAction::repairPhotos:
        return QStringLiteral("CollectionAiAction.repairPhotos");
    case CollectionAiAction::replacePhotos:
        return QStringLiteral("CollectionAiAction.replacePhotos");
    case CollectionAiAction::fillSpecs:
        return QStringLiteral("CollectionAiAction.fillSpecs");
    }
    return {};
}

QString collectionAiActionLabel(CollectionAiAction action) {
    switch (action) {
    case CollectionAiAction::valueMissing:
        return QStringLiteral("Value missing pieces");
    case CollectionAiAction::refreshValues:
        return QStringLiteral("Refresh AI values");
    case CollectionAiAction::repairPhotos:
        return QStringLiteral("Find / fix photos");
    case CollectionAiAction::replacePhotos:
        return QStringLiteral("Replace external photos");
    case CollectionAiAction::fillSpecs:
        return QStringLiteral("Fill missing specs");
    }
    return {};
}

// Two pairs of actions share an endpoint; the "force" and "replace" flags in the body tell the
// partners apart.
QString collectionAiActionPath(CollectionAiAction action) {
    switch (action) {
    case CollectionAiAction::valueMissing:
    case CollectionAiAction::refreshValues:
        return QStringLiteral("/api/vault/value-batch");
    case CollectionAiAction::repairPhotos:
    case CollectionAiAction::replacePhotos:
        return QStringLiteral("/api/vault/images");
    case CollectionAiAction::fillSpecs:
        return QStringLiteral("/api/vault/enrich-batch");
    }
    return {};
}

// Decides in runChunks() whether a chunk goes through streamChunk() or jsonChunk().
bool collectionAiStreams(CollectionAiAction action) {
    return action == CollectionAiAction::repairPhotos || action == CollectionAiAction::replacePhotos;
}

// Fourteen pieces to value go out as 6, 6 and 2; fourteen photos to repair as 5, 5 and 4.
int collectionAiChunkSize(CollectionAiAction action) {
    return action == CollectionAiAction::valueMissing || action == CollectionAiAction::refreshValues ? 6 : 5;
}

// High accuracy changes the price of photos and specs, but not of values, whose request doesn't
// carry the setting either.
int collectionAiCreditsPerPiece(CollectionAiAction action, bool highAccuracy) {
    switch (action) {
    case CollectionAiAction::valueMissing:
    case CollectionAiAction::refreshValues:
        return 2;
    case CollectionAiAction::repairPhotos:
    case CollectionAiAction::replacePhotos:
        return highAccuracy ? 2 : 1;
    case CollectionAiAction::fillSpecs:
        return highAccuracy ? 3 : 1;
    }
    return 0;
}

Json collectionAiBody(CollectionAiAction action, bool highAccuracy, const QStringList& chunkIds) {
    // The limit is the chunk's own length, so six ids are sent with a limit of 6.
    const auto limit = static_cast<std::int64_t>(chunkIds.size());
    switch (action) {
    case CollectionAiAction::valueMissing:
    case CollectionAiAction::refreshValues:
        return Json{{"knife_ids", idArray(chunkIds)},
                    {"limit", limit},
                    {"force", action == CollectionAiAction::refreshValues}};
    case CollectionAiAction::repairPhotos:
    case CollectionAiAction::replacePhotos:
        return Json{{"knife_ids", idArray(chunkIds)},
                    {"high", highAccuracy},
                    {"replace", action == CollectionAiAction::replacePhotos}};
    case CollectionAiAction::fillSpecs:
        return Json{{"knife_ids", idArray(chunkIds)}, {"high", highAccuracy}, {"limit", limit}};
    }
    // An empty object and not the null that a default Json would be.
    return Json::object();
}

CollectionAiPlan::CollectionAiPlan(CollectionAiAction action, bool highAccuracy,
                                   const std::vector<Knife>& items, QString userId)
    : m_userId(std::move(userId))
    , m_action(action)
    , m_highAccuracy(highAccuracy) {
    // Drops repeats and keeps the first place of each id. A repeat would raise the price and also
    // the number of lines streamChunk() expects.
    QSet<QString> seen;
    for (const Knife& knife : items) {
        // Must use m_userId: the parameter was moved from in the initialiser list.
        if (!eligible(knife, m_userId, action) || seen.contains(knife.id))
            continue;
        seen.insert(knife.id);
        m_knifeIds.push_back(knife.id);
    }
}

bool CollectionAiPlan::eligible(const Knife& knife, const QString& userId, CollectionAiAction action) {
    // Holds for all actions: the piece belongs to the plan's user, is not archived and is not
    // sold.
    if (knife.userId != userId || knife.isArchived || knife.soldAt)
        return false;
    const bool userValue = knife.valueSource == QStringLiteral("user");
    switch (action) {
    case CollectionAiAction::valueMissing:
        // Differs from the refresh below in asking for a piece that has no valuation time yet. A
        // value set by the user is left alone by both.
        return !knife.valueUpdatedAt && !userValue;
    case CollectionAiAction::refreshValues:
        return !userValue;
    case CollectionAiAction::repairPhotos:
    case CollectionAiAction::replacePhotos:
        // Both photo actions pick the same pieces: those with no cover, or with one whose address
        // lacks the storage path. They differ in the "replace" flag of the request.
        return !knife.coverImageUrl || !knife.coverImageUrl->contains(kStorageMark);
    case CollectionAiAction::fillSpecs:
        // A piece that was enriched before is not offered again, even if some specs are still
        // missing.
        return knife.category == QStringLiteral("knife") && !knife.enrichedAt && anySpecMissing(knife);
    }
    return false;
}

// The price if every piece is charged: seven pieces at high accuracy for specs come to 3 * 7 = 21.
int CollectionAiPlan::maximumCredits() const {
    return collectionAiCreditsPerPiece(m_action, m_highAccuracy) * static_cast<int>(m_knifeIds.size());
}

// The base class is initialised first, so it copies the text before the member takes it over.
CollectionAiInterrupted::CollectionAiInterrupted(QString message)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message)) {}

// The order ranks the reasons: a reply with "conflicted" 2 and "insufficient_credits" true gives
// the conflict sentence. A reply that is no object gives none, so callers check its shape
// themselves.
std::optional<QString> collectionAiStatusStop(const Json& reply) {
    if (!reply.is_object())
        return std::nullopt;
    if (flagSet(reply, "service_error") || flagSet(reply, "refund_failed"))
        return kServiceError;
    if (numberAt(reply, "conflicted").value_or(0) > 0)
        return kConflicted;
    if (flagSet(reply, "insufficient_credits"))
        return kPartialCredits;
    return std::nullopt;
}

// The stop flag goes first, because a cancelled request may surface as some other failure. Unless
// stopped, `failure` must hold an exception, as rethrowing an empty pointer is undefined.
QString collectionAiTransportSentence(const std::exception_ptr& failure, bool stopped) {
    if (stopped)
        return kStopped;
    try {
        // Rethrown to sort it by type. Handlers are tried in order, so the narrower ones have to
        // stay above the general ones.
        std::rethrow_exception(failure);
    } catch (const HttpCancelledException&) {
        return kStopped;
    } catch (const ApiAccountGuardException&) {
        return kGuardRefused;
    } catch (const ApiException& e) {
        return statusSentence(e.status());
    } catch (const HttpStatusException& e) {
        return statusSentence(e.status());
    } catch (...) {
        return kConnection;
    }
}

// Returns the lines completed by this piece. Three things are carried over to the next call: the
// bytes of a cut character, the text of an unfinished line, and whether the last character was a
// carriage return.
std::vector<QString> CollectionAiLineReader::feed(const QByteArray& piece) {
    std::vector<QString> lines;
    if (piece.isEmpty())
        return lines;
    const QByteArray bytes = m_carry.isEmpty() ? piece : m_carry + piece;
    m_carry.clear();
    // Keep back a character the piece ends inside of: its lead byte asks for more bytes than came.
    qsizetype end = bytes.size();
    // Steps back over at most three continuation bytes to find the last lead byte. If E2 82 AC is
    // cut after two bytes, the step passes 82 and stops at E2.
    qsizetype lead = end - 1;
    while (lead >= 0 && end - lead <= 3 && (static_cast<uchar>(bytes.at(lead)) & 0xC0) == 0x80)
        --lead;
    if (lead >= 0) {
        const auto first = static_cast<uchar>(bytes.at(lead));
        const qsizetype needs = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        // In that example E2 asks for 3 bytes and 2 came, so both wait in m_carry and the decoder
        // sees the bytes before them.
        if (needs > end - lead) {
            m_carry = bytes.mid(lead);
            end = lead;
        }
    }
    const QString text = m_decoder.decode(QByteArrayView(bytes).first(end));
    if (m_decoder.hasError())
        throw FormatError(kInvalidImageProgress);
    const qsizetype n = text.size();
    qsizetype start = 0;
    // A line end can be split between pieces: "a\r" followed by "\nb" is one line end, so the
    // leading \n is skipped and no empty line appears. A piece that decodes to nothing leaves the
    // flag for the next one.
    if (m_afterCr && n > 0) {
        m_afterCr = false;
        if (text.at(0) == u'\n')
            start = 1;
    }
    // Measures before it appends, so a stream that sends no line end can't grow m_partial beyond
    // the limit.
    const auto take = [this](QStringView part) {
        if (m_partial.size() + part.size() > kMaxLineLength)
            throw FormatError(kInvalidImageProgress);
        m_partial.append(part);
    };
    for (qsizetype i = start; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        take(QStringView(text).mid(start, i - start));
        lines.push_back(std::move(m_partial));
        // A moved-from string has no promised content, so the next line starts from a fresh one.
        m_partial = QString();
        if (c == u'\r') {
            // Within a piece \r\n is taken as one end by stepping over the \n. With \r as the last
            // character the answer is not known yet, so the line is handed out and the flag set.
            if (i + 1 < n) {
                if (text.at(i + 1) == u'\n')
                    ++i;
            } else {
                m_afterCr = true;
            }
        }
        start = i + 1;
    }
    // What follows the last line end opens the next line; it may be empty.
    take(QStringView(text).mid(start));
    return lines;
}

std::optional<QString> CollectionAiLineReader::finish() {
    if (!m_carry.isEmpty()) // a character the stream never finished
        throw FormatError(kInvalidImageProgress);
    // After a closing line end nothing is left over; a last line without one is still handed out.
    if (m_partial.isEmpty())
        return std::nullopt;
    QString last = std::move(m_partial);
    m_partial = QString();
    return last;
}

CollectionAiRunner::CollectionAiRunner(std::shared_ptr<ApiClient> api, CurrentUserId currentUserId,
                                       std::shared_ptr<VaultOutboxStore> outbox)
    : m_api(std::move(api))
    , m_currentUserId(std::move(currentUserId))
    , m_outbox(std::move(outbox)) {}

// The flag is set before the cancel, so a request that fails because of it already reads as
// stopped. Between runs there is no token, and run() clears the flag, so an early stop doesn't
// hold back a later run.
void CollectionAiRunner::stop() {
    m_stopped = true;
    if (m_cancel)
        m_cancel->cancel(QStringLiteral("Stopped"));
}

void CollectionAiRunner::checkpoint(const QString& userId) {
    const std::optional<QString> now = m_currentUserId ? m_currentUserId() : std::nullopt;
    // Having nobody signed in, or no callback to ask, differs from the plan's user as well and
    // ends the run. This comes before the stop test, so a changed account is named as the reason
    // even after a stop.
    if (now != std::optional<QString>(userId)) {
        stop();
        throw CollectionAiInterrupted(kAccountChanged);
    }
    if (m_stopped)
        throw CollectionAiInterrupted(kStopped);
}

QCoro::Task<CollectionAiProgress> CollectionAiRunner::run(CollectionAiPlan plan, OnProgress onProgress) {
    // Tested before any field is touched, so a refused second call leaves the first run's token
    // and flag as they are.
    if (m_running)
        throw StateError(kAlreadyRunning.toStdString());
    m_running = true;
    m_stopped = false;
    // A new token for each run, so that an earlier cancel doesn't reach the new requests.
    m_cancel = CancelToken();
    // Failures are parked here so that the running flag and the token are reset on both ways out.
    std::exception_ptr failure;
    CollectionAiProgress result;
    try {
        // The job captures by reference (this frame outlives it): the compiler copies a coroutine's
        // closure parameter bitwise, so captured texts would be released twice.
        result = co_await m_outbox->withExclusiveAccountMutation(
            plan.userId(), [&](std::vector<VaultMutation> queue) -> QCoro::Task<CollectionAiProgress> {
                // One queued edit to a planned piece refuses the whole run before the first
                // request; edits to other pieces don't matter.
                const QSet<QString> wanted(plan.knifeIds().begin(), plan.knifeIds().end());
                for (const VaultMutation& change : queue) {
                    if (wanted.contains(change.id))
                        throw CollectionAiInterrupted(kPendingEdits);
                }
                // Awaited inside the job, so the exclusive hold lasts until the last chunk is
                // done.
                co_return co_await runChunks(plan, onProgress);
            });
    } catch (...) {
        failure = std::current_exception();
    }
    m_running = false;
    m_cancel.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<CollectionAiProgress> CollectionAiRunner::runChunks(const CollectionAiPlan& plan,
                                                                const OnProgress& onProgress) {
    const QStringList& ids = plan.knifeIds();
    const int total = static_cast<int>(ids.size());
    const int size = collectionAiChunkSize(plan.action());
    int checked = 0;
    int updated = 0;
    // Twelve ids at size 5 give the offsets 0, 5 and 10, and mid() cuts the last chunk to 2. An
    // empty plan sends nothing and returns zeros.
    for (int offset = 0; offset < total; offset += size) {
        checkpoint(plan.userId());
        const QStringList chunk = ids.mid(offset, size);
        // streamChunk() adds to `updated` itself, line by line, so its return value is dropped;
        // jsonChunk() returns a count that is added here.
        if (collectionAiStreams(plan.action()))
            (void)co_await streamChunk(plan, chunk, checked, updated, onProgress);
        else
            updated += co_await jsonChunk(plan, chunk);
        // Asked again after the await, since the user may have changed or stopped the run
        // meanwhile; the next chunk then isn't sent.
        checkpoint(plan.userId());
        checked += static_cast<int>(chunk.size());
        if (onProgress)
            onProgress({checked, updated, total});
    }
    co_return CollectionAiProgress{checked, updated, total};
}

namespace {

HttpRequest chunkRequest(const CollectionAiPlan& plan, const QStringList& chunk, const CancelToken& cancel) {
    HttpRequest request =
        ApiClient::request("POST", collectionAiActionPath(plan.action()),
                           collectionAiBody(plan.action(), plan.highAccuracy(), chunk), plan.userId());
    request.receiveTimeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(CollectionAiRunner::kReceiveTimeout);
    // The run's own token, through which stop() reaches a request that is under way.
    request.cancel = cancel;
    return request;
}

} // namespace

QCoro::Task<int> CollectionAiRunner::jsonChunk(const CollectionAiPlan& plan, const QStringList& chunk) {
    Json reply;
    std::optional<QString> transport;
    // Turns API and HTTP failures into a sentence for the user; exceptions of other types pass
    // through unchanged.
    try {
        reply = co_await ApiCall::json(*m_api, chunkRequest(plan, chunk, *m_cancel));
    } catch (const ApiException&) {
        transport = collectionAiTransportSentence(std::current_exception(), m_stopped);
    } catch (const HttpException&) {
        transport = collectionAiTransportSentence(std::current_exception(), m_stopped);
    }
    if (transport)
        throw CollectionAiInterrupted(*transport);
    // Comes before the reply is read, so an answer that arrives after a change of account isn't
    // counted.
    checkpoint(plan.userId());
    if (!reply.is_object())
        throw FormatError(kInvalidJobResponse);
    // A stop reported by the server throws before the count is read, so this chunk adds nothing to
    // the total.
    if (const auto sentence = collectionAiStatusStop(reply))
        throw CollectionAiInterrupted(*sentence);
    const char* key = plan.action() == CollectionAiAction::fillSpecs ? "updated" : "valued";
    const auto it = reply.find(key);
    // Asks for a JSON integer: 3 is accepted, 3.0 is not.
    if (it == reply.end() || !it->is_number_integer())
        throw FormatError(kInvalidJobProgress);
    const auto count = it->get<std::int64_t>();
    // Compared in 64 bits before narrowing. For a chunk of six, 0 to 6 are valid and 7 is refused.
    if (count < 0 || count > chunk.size())
        throw FormatError(kInvalidJobProgress);
    co_return static_cast<int>(count);
}

// Adds each hit to the caller's `updated` as its line arrives, so progress moves within a chunk.
// The references stay valid because runChunks() is suspended on this call.
QCoro::Task<int> CollectionAiRunner::streamChunk(const CollectionAiPlan& plan, const QStringList& chunk,
                                                 int checked, int& updated, const OnProgress& onProgress) {
    std::unique_ptr<HttpStream> stream;
    std::optional<QString> transport;
    try {
        stream = co_await m_api->http().openStream(chunkRequest(plan, chunk, *m_cancel));
    } catch (const ApiException&) {
        transport = collectionAiTransportSentence(std::current_exception(), m_stopped);
    } catch (const HttpException&) {
        transport = collectionAiTransportSentence(std::current_exception(), m_stopped);
    }
    if (transport)
        throw CollectionAiInterrupted(*transport);
    checkpoint(plan.userId());
    if (!stream)
        throw FormatError(kInvalidImageResponse);

    const int total = static_cast<int>(plan.knifeIds().size());
    const int expected = static_cast<int>(chunk.size());
    int lines = 0;
    const auto handle = [&](const QString& line) {
        checkpoint(plan.userId());
        if (line.size() > CollectionAiLineReader::kMaxLineLength)
            throw FormatError(kInvalidImageProgress);
        Json progress;
        try {
            progress = parseJson(line.toUtf8());
        } catch (const std::exception&) {
            throw FormatError(kInvalidImageProgress);
        }
        if (!progress.is_object())
            throw FormatError(kInvalidImageProgress);
        // Looked at before the counters, so a line that reports a stop need not carry "done" and
        // "found".
        if (const auto sentence = collectionAiStatusStop(progress))
            throw CollectionAiInterrupted(*sentence);
        const std::optional<double> done = numberAt(progress, "done");
        const std::optional<double> found = numberAt(progress, "found");
        // A line stands for one piece: "done" must be 1, and "found" is 0 or 1. A missing "done"
        // is an empty optional, which is unequal to 1.0 and fails too.
        if (done != 1.0 || !found || (*found != 0.0 && *found != 1.0))
            throw FormatError(kInvalidImageProgress);
        // Counted before the hit is added, so a sixth line for five ids is refused without
        // changing `updated`.
        ++lines;
        if (lines > expected)
            throw FormatError(kTooManyImageRecords);
        updated += static_cast<int>(*found);
        // With 5 pieces checked earlier, the third line of the second chunk reports 8.
        if (onProgress)
            onProgress({checked + lines, updated, total});
    };

    // A reader per stream, so no half line or cut character passes from one chunk into the next.
    CollectionAiLineReader reader;
    std::exception_ptr failure;
    try {
        while (true) {
            std::optional<QByteArray> piece;
            std::optional<QString> broken;
            // The inner try covers the read alone. What handle() throws goes to the outer catch
            // with its own message.
            try {
                piece = co_await stream->nextChunk();
            } catch (const ApiException&) {
                broken = collectionAiTransportSentence(std::current_exception(), m_stopped);
            } catch (const HttpException&) {
                broken = collectionAiTransportSentence(std::current_exception(), m_stopped);
            }
            if (broken)
                throw CollectionAiInterrupted(*broken);
            // No piece means the stream has ended; an empty piece would just give no lines.
            if (!piece)
                break;
            for (const QString& line : reader.feed(*piece))
                handle(line);
        }
        // The last record may come without a line end and must still be counted before the total
        // is compared.
        if (const auto last = reader.finish())
            handle(*last);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        stream.reset(); // cancels the transfer before the failure goes on
        std::rethrow_exception(failure);
    }
    // Too many lines were refused in handle(), so a difference here means too few. Hits already
    // reported through onProgress are not taken back.
    if (lines != expected)
        throw CollectionAiInterrupted(kEndedEarly);
    co_return lines;
}

} // namespace dadav
