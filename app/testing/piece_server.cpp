// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/piece_server.h"

#include <QHostAddress>

#include <sys/socket.h>

namespace dadav::test {

PieceServer::PieceServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (socket == m_socket && !m_ended)
                    m_clientGone = true;
                socket->deleteLater();
            });
        }
    });
}

QUrl PieceServer::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

void PieceServer::script(int status, QList<QByteArray> pieces, Ending ending) {
    m_status = status;
    m_pieces = std::move(pieces);
    m_ending = ending;
}

QByteArray PieceServer::lastHeader(const QByteArray& name) const {
    for (const QByteArray& line : m_lastHead.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

void PieceServer::readFrom(QTcpSocket* socket) {
    m_incoming += socket->readAll();
    const qsizetype headEnd = m_incoming.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = m_incoming.left(headEnd);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:"))
            length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    if (m_incoming.size() < headEnd + 4 + length)
        return;
    m_lastHead = head;
    m_lastBody = m_incoming.mid(headEnd + 4, length);
    m_incoming.clear();
    ++m_requests;
    m_socket = socket;
    m_next = 0;
    m_ended = false;
    m_clientGone = false;
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                  " Status\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n");
    sendNext();
}

void PieceServer::writePiece(const QByteArray& piece) {
    m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    m_socket->flush();
}

void PieceServer::sendNext() {
    if (!m_socket || m_ended)
        return;
    if (m_next < m_pieces.size()) {
        writePiece(m_pieces.at(m_next++));
        return;
    }
    m_ended = true;
    if (m_ending == Ending::Drop) {
        // A reset rather than an orderly close: the client must not take it for the body's end.
        const linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        m_socket->abort();
        return;
    }
    m_socket->write("0\r\n\r\n");
    m_socket->flush();
}

} // namespace dadav::test
