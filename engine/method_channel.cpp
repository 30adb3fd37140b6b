// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/method_channel.h"

namespace dadav::engine {

void MethodResult::reply(const QByteArray& bytes) {
    if (m_answered)
        return;
    m_answered = true;
    if (m_reply)
        std::exchange(m_reply, {})(bytes);
}

void MethodResult::success(const EncodableValue& value) {
    if (!m_answered)
        reply(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const QString& code, const QString& message, const EncodableValue& details) {
    if (!m_answered)
        reply(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() {
    reply({});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
            auto result = std::make_unique<MethodResult>(std::move(reply));
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(message);
            } catch (const CodecError&) {
                result->notImplemented();
                return;
            }
            handler(call, std::move(result));
        });
}

void MethodChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                 MethodResponseHandler onResponse) {
    BinaryReply onReply;
    if (onResponse) {
        onReply = [onResponse = std::move(onResponse)](const QByteArray& bytes) {
            MethodResponse response;
            try {
                response = StandardMethodCodec::decodeEnvelope(bytes);
            } catch (const CodecError&) {
                response = MethodResponse::error(QStringLiteral("invalid_reply"),
                                                 QStringLiteral("The reply could not be read."));
            }
            onResponse(response);
        };
    }
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(onReply));
}

} // namespace dadav::engine
