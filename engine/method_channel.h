// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

#include <functional>
#include <memory>

namespace dadav::engine {

// The pending answer to one method call. Exactly one of success, error or notImplemented takes
// effect; later ones are ignored, and a result dropped unanswered answers "not implemented".
class MethodResult final {
public:
    explicit MethodResult(BinaryReply reply)
        : m_reply(std::move(reply)) {}
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& value = {});
    void error(const QString& code, const QString& message, const EncodableValue& details = {});
    void notImplemented();
    [[nodiscard]] bool answered() const { return m_answered; }

private:
    void reply(const QByteArray& bytes);

    BinaryReply m_reply;
    bool m_answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodResponseHandler = std::function<void(const MethodResponse& response)>;

// A named channel over a messenger with the standard method codec. The channel object is only a
// name and a messenger: a handler set through it stays until it is replaced or the engine goes.
class MethodChannel final {
public:
    MethodChannel(BinaryMessenger& messenger, QString name)
        : m_messenger(&messenger)
        , m_name(std::move(name)) {}

    [[nodiscard]] const QString& name() const { return m_name; }

    // An empty handler removes it. A call that cannot be decoded is answered "not implemented".
    void setMethodCallHandler(MethodCallHandler handler);
    // `onResponse` may be empty. A reply that cannot be decoded arrives as the error
    // "invalid_reply".
    void invokeMethod(const QString& method, const EncodableValue& arguments = {},
                      MethodResponseHandler onResponse = {});

private:
    BinaryMessenger* m_messenger;
    QString m_name;
};

} // namespace dadav::engine
