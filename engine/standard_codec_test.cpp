// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dadav::engine {
namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

TEST(StandardMessageCodec, EncodesEachKindWithItsOwnTypeByte) {
    struct Case {
        EncodableValue value;
        QByteArray bytes;
    };
    const Case cases[] = {
        {EncodableValue(), hex("00")},
        {EncodableValue(true), hex("01")},
        {EncodableValue(false), hex("02")},
        {EncodableValue(std::int32_t{1}), hex("0301000000")},
        {EncodableValue(std::int64_t{1}), hex("040100000000000000")},
        {EncodableValue(1.0), hex("0600000000000000000000000000f03f")},
        {EncodableValue(QStringLiteral("é")), hex("0702c3a9")},
        {EncodableValue(QByteArray("\x01\x02", 2)), hex("08020102")},
        {EncodableValue(EncodableList{EncodableValue(true), EncodableValue()}), hex("0c020100")},
        {EncodableValue(EncodableMap{{QStringLiteral("a"), EncodableValue(false)}}), hex("0d01070161"
                                                                                         "02")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(), c.bytes.toHex());
        EXPECT_EQ(StandardMessageCodec::decode(c.bytes), c.value);
    }
}

TEST(StandardMessageCodec, KeepsIntegersBoolsAndDoublesApartThroughARoundTrip) {
    const EncodableValue value(EncodableMap{
        {QStringLiteral("bool"), EncodableValue(true)},
        {QStringLiteral("int32"), EncodableValue(std::int32_t{1})},
        {QStringLiteral("int64"), EncodableValue(std::numeric_limits<std::int64_t>::min())},
        {QStringLiteral("double"), EncodableValue(3.0)},
        {QStringLiteral("nested"),
         EncodableValue(
             EncodableList{EncodableValue(QString()), EncodableValue(QByteArray()), EncodableValue(-0.5)})},
    });
    const EncodableValue back = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
    EXPECT_EQ(back, value);
    const auto* map = back.get<EncodableMap>();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->at(QStringLiteral("int32")).is<std::int32_t>());
    EXPECT_FALSE(map->at(QStringLiteral("int32")).is<bool>());
    EXPECT_TRUE(map->at(QStringLiteral("double")).is<double>());
}

TEST(StandardMessageCodec, AlignsDoublesFromTheStartOfTheMessage) {
    // list marker, count, then the double's type byte at offset 2: padding to offset 8.
    const QByteArray bytes = StandardMessageCodec::encode(EncodableList{EncodableValue(2.5)});
    EXPECT_EQ(bytes.size(), 16);
    EXPECT_EQ(bytes.toHex(), QByteArray("0c010600000000000000000000000440"));
    EXPECT_EQ(StandardMessageCodec::decode(bytes), EncodableValue(EncodableList{EncodableValue(2.5)}));
}

TEST(StandardMessageCodec, UsesLongSizesForLongTexts) {
    for (int length : {253, 254, 65535, 65536}) {
        const QString text(length, QLatin1Char('x'));
        const QByteArray bytes = StandardMessageCodec::encode(EncodableValue(text));
        const int sizeBytes = length < 254 ? 1 : length <= 0xffff ? 3 : 5;
        EXPECT_EQ(bytes.size(), 1 + sizeBytes + length) << length;
        EXPECT_EQ(StandardMessageCodec::decode(bytes), EncodableValue(text)) << length;
    }
}

TEST(StandardMessageCodec, RefusesMalformedBytes) {
    const char* cases[] = {
        "",                 // nothing
        "03010000",         // int32 cut short
        "09",               // unknown type
        "0705616263",       // text shorter than its size
        "0d01030100000002", // map with an integer key
        "0c05",             // list count beyond the bytes
        "0000",             // trailing bytes
    };
    for (const char* c : cases)
        EXPECT_THROW((void)StandardMessageCodec::decode(hex(c)), CodecError) << c;
}

TEST(StandardMessageCodec, RefusesNestingBeyondTheLimit) {
    QByteArray deep;
    for (int i = 0; i <= StandardMessageCodec::kMaxDepth + 1; ++i)
        deep.append(hex("0c01"));
    deep.append(hex("00"));
    EXPECT_THROW((void)StandardMessageCodec::decode(deep), CodecError);
}

TEST(StandardMethodCodec, RoundTripsCallsAndEnvelopes) {
    const MethodCall call{QStringLiteral("open"),
                          EncodableMap{{QStringLiteral("kind"), EncodableValue(QStringLiteral("wheel"))}}};
    const MethodCall back =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(back.method, call.method);
    EXPECT_EQ(back.arguments, call.arguments);

    const auto success =
        StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(true)));
    EXPECT_EQ(success.kind, MethodResponse::Kind::Success);
    EXPECT_EQ(success.value, EncodableValue(true));

    const auto error = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(
        QStringLiteral("invalid_arguments"), QStringLiteral("Expected a boolean."), {}));
    EXPECT_EQ(error.kind, MethodResponse::Kind::Error);
    EXPECT_EQ(error.errorCode, QStringLiteral("invalid_arguments"));
    EXPECT_EQ(error.errorMessage, QStringLiteral("Expected a boolean."));
    EXPECT_TRUE(error.errorDetails.isNull());

    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodResponse::Kind::NotImplemented);
    EXPECT_THROW((void)StandardMethodCodec::decodeEnvelope(hex("02")), CodecError);
    EXPECT_THROW((void)StandardMethodCodec::decodeMethodCall(hex("0100")), CodecError);
}

} // namespace
} // namespace dadav::engine
