// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace dadav::test {

// A loopback HTTP server that answers one streamed body piece by piece, each piece only when the
// test says so, so that every piece reaches the client on its own. It answers every request with
// the scripted status and pieces, and records what it was sent.
class PieceServer final : public QObject {
public:
    enum class Ending { Complete, Drop };

    PieceServer();

    [[nodiscard]] QUrl url() const;
    // The answer to the next requests: the status, then the pieces (the first goes out with the
    // head), then the end of the body or a reset connection.
    void script(int status, QList<QByteArray> pieces, Ending ending = Ending::Complete);
    // Sends the next piece, or the ending once every piece is out; nothing after that.
    void sendNext();

    [[nodiscard]] int requestCount() const { return m_requests; }
    [[nodiscard]] const QByteArray& lastHead() const { return m_lastHead; }
    [[nodiscard]] const QByteArray& lastBody() const { return m_lastBody; }
    // The header's value in the last request (case-insensitive name), empty when absent.
    [[nodiscard]] QByteArray lastHeader(const QByteArray& name) const;
    // Whether the client closed the connection of the answer being sent.
    [[nodiscard]] bool clientGone() const { return m_clientGone; }

private:
    void readFrom(QTcpSocket* socket);
    void writePiece(const QByteArray& piece);

    QTcpServer m_server;
    int m_status = 200;
    QList<QByteArray> m_pieces;
    Ending m_ending = Ending::Complete;
    qsizetype m_next = 0;
    bool m_ended = false;
    bool m_clientGone = false;
    int m_requests = 0;
    QByteArray m_incoming;
    QByteArray m_lastHead;
    QByteArray m_lastBody;
    QPointer<QTcpSocket> m_socket;
};

} // namespace dadav::test
