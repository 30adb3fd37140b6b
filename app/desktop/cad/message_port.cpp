// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/message_port.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace dadav {

namespace detail {

struct PortQueue {
    bool open = true;
    std::function<void(const PortValue&)> handler;
    std::deque<PortValue> buffered;
    std::deque<Completer<PortValue>> takers;

    void deliver(PortValue value) {
        if (!open)
            return;
        if (handler) {
            handler(value);
        } else if (!takers.empty()) {
            auto taker = std::move(takers.front());
            takers.pop_front();
            taker.complete(std::move(value));
        } else {
            buffered.push_back(std::move(value));
        }
    }
};

} // namespace detail

void SendPort::send(PortValue value) const {
    auto queue = m_queue.lock();
    if (!queue || !queue->open)
        return;
    std::weak_ptr<detail::PortQueue> weak = queue;
    auto deliver = [weak, value = std::move(value)]() mutable {
        if (auto q = weak.lock())
            q->deliver(std::move(value));
    };
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
    else
        deliver();
}

bool operator==(const SendPort& a, const SendPort& b) {
    return !a.m_queue.owner_before(b.m_queue) && !b.m_queue.owner_before(a.m_queue);
}

ReceivePort::ReceivePort()
    : m_queue(std::make_shared<detail::PortQueue>()) {}

ReceivePort::~ReceivePort() {
    close();
}

SendPort ReceivePort::sendPort() const {
    return SendPort(m_queue);
}

void ReceivePort::setHandler(std::function<void(const PortValue&)> handler) {
    m_queue->handler = std::move(handler);
    while (m_queue->handler && !m_queue->buffered.empty()) {
        auto value = std::move(m_queue->buffered.front());
        m_queue->buffered.pop_front();
        m_queue->handler(value);
    }
}

SharedFuture<PortValue> ReceivePort::next() {
    if (!m_queue->buffered.empty()) {
        auto value = std::move(m_queue->buffered.front());
        m_queue->buffered.pop_front();
        return SharedFuture<PortValue>::ready(std::move(value));
    }
    Completer<PortValue> taker;
    m_queue->takers.push_back(taker);
    return taker.future();
}

void ReceivePort::close() {
    m_queue->open = false;
    m_queue->buffered.clear();
    m_queue->handler = nullptr;
}

namespace portRegistry {

namespace {

QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}

std::map<QString, SendPort>& registry() {
    static std::map<QString, SendPort> ports;
    return ports;
}

} // namespace

bool registerPortWithName(const SendPort& port, const QString& name) {
    QMutexLocker lock(&registryMutex());
    return registry().emplace(name, port).second;
}

std::optional<SendPort> lookupPortByName(const QString& name) {
    QMutexLocker lock(&registryMutex());
    const auto it = registry().find(name);
    if (it == registry().end())
        return std::nullopt;
    return it->second;
}

} // namespace portRegistry

} // namespace dadav
