// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/http/cancel_token.h"
#include "core/http/http_response.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace dadav {

// Deletes a reply on a later turn of the event loop, aborting it first when it still runs.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Watches one running reply for its connect and receive time-outs, its size cap and cancellation,
// and aborts it when one strikes. Internal to core/http.
class ReplyWatch final {
public:
    // `maxAnswerBytes` zero: no cap.
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds connectTimeout,
               std::chrono::milliseconds receiveTimeout, qint64 maxAnswerBytes, CancelToken cancel);
    ~ReplyWatch();
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    // Throws the time-out, size refusal or cancellation that ended the reply, if one did.
    void throwIfInterrupted() const;
    // Told of what a reader took from the reply, so that the cap counts all that has arrived.
    void consumed(qint64 bytes) { m_consumed += bytes; }
    // Throws HttpSocketException when the reply ended without any HTTP answer.
    static void throwIfNoAnswer(QNetworkReply* reply);
    // Status, headers and final address (no body).
    [[nodiscard]] static HttpResponse head(QNetworkReply* reply);

private:
    enum class Interruption { None, ConnectTimeout, ReceiveTimeout, TooLarge, Cancelled };
    void interrupt(Interruption why);
    void dataMoved();
    void checkAnnouncedSize();

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_receiveTimeout;
    qint64 m_maxAnswerBytes = 0;
    qint64 m_consumed = 0; // read from the reply so far
    CancelToken m_cancel;
    int m_cancelId = 0;
    QTimer m_connectTimer;
    // Armed once and moved on only when it strikes early: restarting it on every chunk costs a
    // timer unregistered and registered again per chunk.
    QTimer m_receiveTimer;
    QElapsedTimer m_sinceData;
    Interruption m_interruption = Interruption::None;
};

} // namespace dadav
