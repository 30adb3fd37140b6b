// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/route_location.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Checks that locations are split and decoded as written, that encoding and decoding undo each
// other, and that outside values enter a path as one segment or not at all. The first test also
// tells a parameter without a value, which is an empty text, from a missing one, which is nullopt.
TEST(RouteLocation, SplitsPathQueryAndFragmentAndDecodesQueryValues) {
    const auto location = RouteLocation::parse(QStringLiteral("/vault/7?tab=photos&q=a+b%2Fc&flag#top"));
    EXPECT_EQ(location.path, QStringLiteral("/vault/7"));
    EXPECT_EQ(location.query, QStringLiteral("tab=photos&q=a+b%2Fc&flag"));
    EXPECT_EQ(location.fragment, QStringLiteral("top"));
    EXPECT_EQ(location.queryValue(QStringLiteral("tab")), QStringLiteral("photos"));
    EXPECT_EQ(location.queryValue(QStringLiteral("q")), QStringLiteral("a b/c"));
    EXPECT_EQ(location.queryValue(QStringLiteral("flag")), QString());
    EXPECT_EQ(location.queryValue(QStringLiteral("missing")), std::nullopt);

    // Empty input still has a path, while its query and fragment stay unset, not empty.
    const auto bare = RouteLocation::parse(QString());
    EXPECT_EQ(bare.path, QStringLiteral("/"));
    EXPECT_FALSE(bare.query.has_value());
    EXPECT_FALSE(bare.fragment.has_value());
}

TEST(RouteLocation, EncodesQueryComponentsAndPathSegments) {
    struct Case {
        QString value;
        QString query;
        QString segment;
    };
    // The two encodings differ only for a space: "+" in a query, "%20" in a path. A literal "+" is
    // "%2B" in both, so it cannot be read back as a space.
    const Case cases[] = {
        {QStringLiteral("/vault/7?tab=photos"), QStringLiteral("%2Fvault%2F7%3Ftab%3Dphotos"),
         QStringLiteral("%2Fvault%2F7%3Ftab%3Dphotos")},
        {QStringLiteral("Foo Bar"), QStringLiteral("Foo+Bar"), QStringLiteral("Foo%20Bar")},
        {QStringLiteral("a-b_c.d~e"), QStringLiteral("a-b_c.d~e"), QStringLiteral("a-b_c.d~e")},
        {QStringLiteral("Zwilling Ö+&"), QStringLiteral("Zwilling+%C3%96%2B%26"),
         QStringLiteral("Zwilling%20%C3%96%2B%26")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeQueryComponent(c.value), c.query) << c.value.toStdString();
        EXPECT_EQ(encodePathSegment(c.value), c.segment) << c.value.toStdString();
        EXPECT_EQ(percentDecoded(c.segment), c.value);
        // The round trip goes through the parser, which shows that an encoded "&", "?" or "/" does
        // not split the value.
        const auto parsed = RouteLocation::parse(QStringLiteral("/x?v=") + c.query);
        EXPECT_EQ(parsed.queryValue(QStringLiteral("v")), c.value);
    }
    // Decoded once: an encoded percent stays one.
    EXPECT_EQ(percentDecoded(u"100%2525"), QStringLiteral("100%25"));
}

} // namespace
TEST(RouteLocationTest, OutsideValuesEnterPathsAsOneSegment) {
    const struct {
        const char* value;
        std::optional<QString> location;
    } cases[] = {
        {"w1", QStringLiteral("/case/w1")},
        {"a b?c#d", QStringLiteral("/case/a%20b%3Fc%23d")},
        {"a/b", std::nullopt},
        {"..", std::nullopt},
        {"x..y", std::nullopt},
        {"", std::nullopt},
    };
    // A refusal and a location are compared as optionals, so a case expecting nullopt fails if any
    // path comes back.
    for (const auto& c : cases)
        EXPECT_EQ(segmentLocation(QStringLiteral("/case/"), QString::fromUtf8(c.value)), c.location)
            << c.value;
}

} // namespace dadav
