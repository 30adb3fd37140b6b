// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/standard_codec.h"

#include <QtEndian>

#include <cstring>

namespace dadav::engine {

namespace {

enum Type : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kList = 12,
    kMap = 13,
};

class Writer {
public:
    explicit Writer(QByteArray& out)
        : m_out(out) {}

    void byte(std::uint8_t b) { m_out.append(static_cast<char>(b)); }
    template <typename T>
    void number(T value) {
        char raw[sizeof(T)];
        qToLittleEndian(value, raw);
        m_out.append(raw, sizeof(T));
    }
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            number(static_cast<std::uint16_t>(n));
        } else {
            byte(255);
            number(static_cast<std::uint32_t>(n));
        }
    }
    void align(int to) {
        while (m_out.size() % to != 0)
            byte(0);
    }
    void bytes(const QByteArray& b) {
        size(static_cast<std::size_t>(b.size()));
        m_out.append(b);
    }

    void value(const EncodableValue& v) {
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    byte(kNull);
                } else if constexpr (std::is_same_v<T, bool>) {
                    byte(x ? kTrue : kFalse);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    byte(kInt32);
                    number(x);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    byte(kInt64);
                    number(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    byte(kFloat64);
                    align(8);
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &x, sizeof bits);
                    number(bits);
                } else if constexpr (std::is_same_v<T, QString>) {
                    byte(kString);
                    bytes(x.toUtf8());
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    byte(kUint8List);
                    bytes(x);
                } else if constexpr (std::is_same_v<T, EncodableList>) {
                    byte(kList);
                    size(x.size());
                    for (const auto& item : x)
                        value(item);
                } else if constexpr (std::is_same_v<T, EncodableMap>) {
                    byte(kMap);
                    size(x.size());
                    for (const auto& [key, item] : x) {
                        value(EncodableValue(key));
                        value(item);
                    }
                }
            },
            v.variant());
    }

private:
    QByteArray& m_out;
};

class Reader {
public:
    explicit Reader(const QByteArray& in)
        : m_in(in) {}

    [[nodiscard]] bool atEnd() const { return m_pos == m_in.size(); }

    std::uint8_t byte() {
        need(1);
        return static_cast<std::uint8_t>(m_in[m_pos++]);
    }
    template <typename T>
    T number() {
        need(sizeof(T));
        T value = qFromLittleEndian<T>(m_in.constData() + m_pos);
        m_pos += sizeof(T);
        return value;
    }
    std::size_t size() {
        const std::uint8_t b = byte();
        if (b < 254)
            return b;
        if (b == 254)
            return number<std::uint16_t>();
        return number<std::uint32_t>();
    }
    QByteArray bytes() {
        const std::size_t n = size();
        need(n);
        QByteArray out = m_in.mid(m_pos, static_cast<qsizetype>(n));
        m_pos += static_cast<qsizetype>(n);
        return out;
    }
    void align(int to) {
        while (m_pos % to != 0) {
            need(1);
            ++m_pos;
        }
    }

    EncodableValue value(int depth) {
        if (depth > StandardMessageCodec::kMaxDepth)
            throw CodecError("message nested too deeply");
        switch (byte()) {
        case kNull:
            return {};
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt32:
            return number<std::int32_t>();
        case kInt64:
            return number<std::int64_t>();
        case kFloat64: {
            align(8);
            const auto bits = number<std::uint64_t>();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case kString: {
            const QByteArray utf8 = bytes();
            return QString::fromUtf8(utf8);
        }
        case kUint8List:
            return bytes();
        case kList: {
            const std::size_t n = size();
            // Every element takes at least one byte, so a count beyond the rest is malformed.
            need(n);
            EncodableList list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case kMap: {
            const std::size_t n = size();
            need(n * 2);
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                EncodableValue key = value(depth + 1);
                const QString* text = key.get<QString>();
                if (!text)
                    throw CodecError("map key is not text");
                map.insert_or_assign(*text, value(depth + 1));
            }
            return map;
        }
        default:
            throw CodecError("unknown value type");
        }
    }

private:
    void need(std::size_t n) const {
        if (static_cast<std::size_t>(m_in.size() - m_pos) < n)
            throw CodecError("message ends early");
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray StandardMessageCodec::encode(const EncodableValue& value) {
    QByteArray out;
    Writer(out).value(value);
    return out;
}

EncodableValue StandardMessageCodec::decode(const QByteArray& bytes) {
    Reader reader(bytes);
    EncodableValue value = reader.value(0);
    if (!reader.atEnd())
        throw CodecError("bytes after the message");
    return value;
}

MethodResponse MethodResponse::success(EncodableValue value) {
    MethodResponse r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResponse MethodResponse::error(QString code, QString message, EncodableValue details) {
    MethodResponse r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    Writer writer(out);
    writer.value(EncodableValue(call.method));
    writer.value(call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes) {
    Reader reader(bytes);
    EncodableValue name = reader.value(0);
    const QString* method = name.get<QString>();
    if (!method)
        throw CodecError("method name is not text");
    MethodCall call{*method, reader.value(0)};
    if (!reader.atEnd())
        throw CodecError("bytes after the method call");
    return call;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    QByteArray out;
    Writer writer(out);
    writer.byte(0);
    writer.value(value);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const EncodableValue& details) {
    QByteArray out;
    Writer writer(out);
    writer.byte(1);
    writer.value(EncodableValue(code));
    writer.value(EncodableValue(message));
    writer.value(details);
    return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return MethodResponse::notImplemented();
    Reader reader(bytes);
    MethodResponse response;
    switch (reader.byte()) {
    case 0:
        response = MethodResponse::success(reader.value(0));
        break;
    case 1: {
        EncodableValue code = reader.value(0);
        EncodableValue message = reader.value(0);
        EncodableValue details = reader.value(0);
        const QString* codeText = code.get<QString>();
        const QString* messageText = message.get<QString>();
        // The message may be null in other engines' envelopes; the code may not.
        if (!codeText || (!messageText && !message.isNull()))
            throw CodecError("malformed error envelope");
        response =
            MethodResponse::error(*codeText, messageText ? *messageText : QString(), std::move(details));
        break;
    }
    default:
        throw CodecError("unknown reply envelope");
    }
    if (!reader.atEnd())
        throw CodecError("bytes after the reply");
    return response;
}

} // namespace dadav::engine
