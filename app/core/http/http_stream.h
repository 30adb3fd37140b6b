// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/http/http_response.h"
#include "core/http/reply_watch.h"

#include <QCoroTask>

#include <optional>

namespace dadav {

// An answer whose body is read as it arrives. Destroying it aborts the transfer.
class HttpStream final {
public:
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Status, headers and address; the body stays empty.
    [[nodiscard]] const HttpResponse& head() const { return m_head; }
    // The next chunk of the body, or none at its end. Throws the transfer's failure. Qt's HTTP/1
    // reader now and then takes a connection reset after a whole chunk for the end of a chunked
    // body, so a caller whose body says how much is coming checks that it all came.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> nextChunk();
    // The rest of the body at once.
    [[nodiscard]] QCoro::Task<QByteArray> readRest();

private:
    friend class HttpClient;
    HttpStream(ReplyPtr reply, std::unique_ptr<ReplyWatch> watch);
    // Waits until the answer's head or its end has arrived.
    QCoro::Task<void> waitForHead();
    QCoro::Task<void> waitForSignal();
    void wake();

    ReplyPtr m_reply;
    std::unique_ptr<ReplyWatch> m_watch;
    HttpResponse m_head;
    std::optional<Completer<void>> m_waker;
    bool m_headSeen = false;
};

} // namespace dadav
