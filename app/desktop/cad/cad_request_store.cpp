// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_request_store.h"

#include "core/async/serial_queue.h"
#include "core/errors/errors.h"
#include "core/io/atomic_file.h"
#include "core/io/file_lock.h"
#include "core/io/on_worker.h"
#include "desktop/cad/cad_project_link.h"

#include <QRandomGenerator>

#include <array>
#include <memory>
#include <system_error>

namespace dadav {

namespace {

constexpr const char* kAccountChanged = "The CAD account changed.";

// Every engine runs on the one UI thread, so one chain per file serves the whole process; an idle
// file's entry is dropped.
SerialQueue<std::string>& writes() {
    static SerialQueue<std::string> queue;
    return queue;
}

// The page's request object, checked.
Json decodeRequest(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > CadRequestStore::kMaxRequestBytes)
        throw FormatError("The recovery request is too large.");
    // A byte-order mark is no JSON, though the parser would skip it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw JsonFormatError("", "a byte-order mark before the JSON");
    Json body = parseJson(bytes);
    const Json* id = body.is_object() ? json::member(body, "requestId") : nullptr;
    if (!id || !id->is_string() || !isCadDrawingId(QString::fromStdString(id->get<std::string>())))
        throw FormatError("Invalid conversion recovery request.");
    return body;
}

// The stored bytes, refused unread when no request could be that large.
std::optional<QByteArray> readStoredBytes(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw FileSystemError("cannot read the pending request: " + error.message(), file);
    }
    if (size > std::uintmax_t(CadRequestStore::kMaxRequestBytes))
        throw FormatError("The saved conversion cannot be read.");
    return readWholeFile(file);
}

std::optional<Json> readStored(const std::filesystem::path& file) {
    const auto bytes = readStoredBytes(file);
    if (!bytes)
        return std::nullopt;
    return decodeRequest(*bytes);
}

void checkLive(const CadRequestStore::StillLive& live) {
    if (!live || !live())
        throw StateError(kAccountChanged);
}

} // namespace

QString cadCapability() {
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

CadRequestStore::CadRequestStore(std::filesystem::path root, QString ownerId)
    : m_ownerId(std::move(ownerId)) {
    if (!isCadDrawingId(m_ownerId))
        throw FormatError("Invalid CAD account.");
    m_folder = std::filesystem::absolute(root / m_ownerId.toStdString());
    m_pending = m_folder / "pending.json";
}

QCoro::Task<std::optional<Json>> CadRequestStore::load() const {
    auto stored = co_await onWorker([file = m_pending] { return readStored(file); });
    if (!stored)
        co_return std::nullopt;
    Json answer = Json::object();
    answer["ownerId"] = m_ownerId.toStdString();
    answer["body"] = std::move(*stored);
    co_return answer;
}

QCoro::Task<void> CadRequestStore::locked(std::function<QCoro::Task<void>()> body) const {
    const auto folder = m_folder;
    co_await onWorker([folder] { std::filesystem::create_directories(folder); });
    auto lockFile = m_pending;
    lockFile += ".lock";
    ExclusiveFileLock lock = co_await ExclusiveFileLock::acquire(lockFile);
    // On a failure of the body the lock goes quietly with `lock`, and the body's failure is the
    // caller's; otherwise a failed release is.
    co_await body();
    lock.release();
}

QCoro::Task<void> CadRequestStore::persist(QByteArray bytes, StillLive live) {
    // A copy of the store runs the change: the bridge may drop its store while the change waits.
    co_await writes().run(
        m_pending.string(), [self = *this, bytes = std::move(bytes), live = std::move(live)] {
            return self.locked([&self, bytes, live] { return self.persistLocked(bytes, live); });
        });
}

QCoro::Task<void> CadRequestStore::clear(QString requestId, StillLive live) {
    co_await writes().run(
        m_pending.string(), [self = *this, requestId = std::move(requestId), live = std::move(live)] {
            return self.locked([&self, requestId, live] { return self.clearLocked(requestId, live); });
        });
}

QCoro::Task<void> CadRequestStore::persistLocked(QByteArray bytes, StillLive live) const {
    // Shared, not copied, into the next step: a request may be megabytes of parsed values.
    const std::shared_ptr<const Json> body =
        co_await onWorker([bytes] { return std::make_shared<const Json>(decodeRequest(bytes)); });
    checkLive(live);
    const auto pending = m_pending;
    auto temporary = m_pending;
    temporary += "." + cadCapability().toStdString() + ".tmp";
    try {
        co_await onWorker([pending, temporary, bytes, body] {
            const auto storedBytes = readStoredBytes(pending);
            // The very same bytes are the same request, and as valid as the new ones: the common
            // case of a page persisting its request again needs no second parse.
            if (storedBytes && *storedBytes != bytes) {
                const Json stored = decodeRequest(*storedBytes);
                if (stored["requestId"] == (*body)["requestId"]) {
                    // Compared as re-encoded values, so that spacing alone is no change.
                    if (dumpJsonText(stored) != dumpJsonText(*body))
                        throw FormatError("The interrupted request must stay unchanged.");
                } else {
                    throw FormatError("Resolve the interrupted conversion first.");
                }
            }
            std::filesystem::create_directories(pending.parent_path());
            writeFlushed(temporary, bytes);
        });
        // The account may have changed while the bytes went to disk: they must not become its
        // pending request.
        checkLive(live);
        co_await onWorker([pending, temporary] { renameOver(temporary, pending); });
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
}

QCoro::Task<void> CadRequestStore::clearLocked(QString requestId, StillLive live) const {
    const auto stored = co_await load();
    checkLive(live);
    if (!stored || (*stored)["body"]["requestId"] != requestId.toStdString())
        co_return;
    co_await onWorker([pending = m_pending] {
        std::error_code error;
        std::filesystem::remove(pending, error);
        if (error)
            throw FileSystemError("cannot remove the pending request: " + error.message(), pending);
    });
}

} // namespace dadav
