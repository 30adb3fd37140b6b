// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace dadav::engine {

// Bytes that are not a well-formed message of the standard codec.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The standard binary message codec: a type byte per value, little-endian numbers, sizes in one,
// three or five bytes, doubles aligned to eight bytes from the start of the message.
class StandardMessageCodec final {
public:
    [[nodiscard]] static QByteArray encode(const EncodableValue& value);
    // Throws CodecError on malformed bytes, trailing bytes or nesting deeper than kMaxDepth.
    [[nodiscard]] static EncodableValue decode(const QByteArray& bytes);

    static constexpr int kMaxDepth = 128;
};

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

// What the other side answered to a method call.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // Success
    QString errorCode;    // Error
    QString errorMessage;
    EncodableValue errorDetails;

    [[nodiscard]] static MethodResponse success(EncodableValue value);
    [[nodiscard]] static MethodResponse error(QString code, QString message, EncodableValue details = {});
    [[nodiscard]] static MethodResponse notImplemented() { return {}; }
};

// The standard method codec over the message codec: a call is the method name followed by its
// argument; a reply envelope is 0 + value, or 1 + code + message + details; an empty reply means
// "not implemented".
class StandardMethodCodec final {
public:
    [[nodiscard]] static QByteArray encodeMethodCall(const MethodCall& call);
    [[nodiscard]] static MethodCall decodeMethodCall(const QByteArray& bytes);
    [[nodiscard]] static QByteArray encodeSuccessEnvelope(const EncodableValue& value);
    [[nodiscard]] static QByteArray encodeErrorEnvelope(const QString& code, const QString& message,
                                                        const EncodableValue& details);
    // An empty reply decodes as NotImplemented. Throws CodecError on malformed envelopes.
    [[nodiscard]] static MethodResponse decodeEnvelope(const QByteArray& bytes);
};

} // namespace dadav::engine
