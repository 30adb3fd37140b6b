// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace dadav {

namespace detail {
struct PortQueue;
}

// The address of a ReceivePort. Sending to a closed or destroyed port does nothing.
class SendPort {
public:
    SendPort() = default;
    void send(struct PortValue value) const;
    friend bool operator==(const SendPort& a, const SendPort& b);

private:
    friend class ReceivePort;
    explicit SendPort(std::weak_ptr<detail::PortQueue> queue)
        : m_queue(std::move(queue)) {}
    std::weak_ptr<detail::PortQueue> m_queue;
};

// A message between engines of the process: a bool, a whole number, a send port, or a list of those.
struct PortValue {
    using List = std::vector<PortValue>;
    std::variant<std::monostate, bool, std::int64_t, SendPort, List> value;

    PortValue() = default;
    PortValue(bool b)
        : value(b) {}
    PortValue(std::int64_t n)
        : value(n) {}
    PortValue(int n)
        : value(std::int64_t(n)) {}
    PortValue(SendPort p)
        : value(std::move(p)) {}
    PortValue(List l)
        : value(std::move(l)) {}

    [[nodiscard]] bool isTrue() const { return std::holds_alternative<bool>(value) && std::get<bool>(value); }
};

// The receiving end. Messages are delivered on a later turn of the event loop, in the order they
// were sent, to the handler if one is set, else kept for `next()`.
class ReceivePort {
public:
    ReceivePort();
    ~ReceivePort();
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    [[nodiscard]] SendPort sendPort() const;
    void setHandler(std::function<void(const PortValue&)> handler);
    // The next message not yet taken.
    [[nodiscard]] SharedFuture<PortValue> next();
    void close();

private:
    std::shared_ptr<detail::PortQueue> m_queue;
};

// The process-wide registry of named ports that every engine shares.
namespace portRegistry {
// False when the name is taken.
bool registerPortWithName(const SendPort& port, const QString& name);
[[nodiscard]] std::optional<SendPort> lookupPortByName(const QString& name);
} // namespace portRegistry

} // namespace dadav
