// SPDX-License-Identifier: GPL-3.0-or-later
// The realtime events of a board: the channel's name, the envelope, and what a message must hold.
#include "features/live/tier_events.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

// Builds one valid place message and changes a single key at a time, so a refusal can be put down
// to that key alone. The board message is handled the same way, starting from one that has more
// rows than a board keeps. Parsed events are also turned back into JSON, which pins both the
// clipping and the order of the keys.
constexpr const char* kVersion = "2026-01-01T12:00:00.000001Z";

// Returns a new object on each call, so a test can overwrite or erase keys without touching
// another case.
Json place() {
    return Json{{"itemId", "abc"}, {"tier", 1}, {"index", 2}, {"version", kVersion}, {"nonce", 3}};
}

TEST(TierEvents, ChannelNameAndEnvelope) {
    EXPECT_EQ(tierChannelName(QStringLiteral("0123ABCdef")), QStringLiteral("tier:0123ABCdef"));

    const Json nested{{"type", "broadcast"}, {"event", "place"}, {"payload", place()}};
    EXPECT_EQ(unwrapTierMessage(nested), place());
    Json flat = place();
    flat["type"] = "broadcast";
    flat["event"] = "place";
    EXPECT_EQ(unwrapTierMessage(flat), flat);
    Json textPayload = place();
    textPayload["payload"] = "hello";
    EXPECT_EQ(unwrapTierMessage(textPayload), textPayload);
    // The extra "type" and "event" keys of a flat message do not get in the way of reading it.
    EXPECT_TRUE(asPlaceEvent(unwrapTierMessage(flat)).has_value());
}

TEST(TierEvents, AsPlaceEvent) {
    struct Case {
        const char* name;
        const char* key;
        Json value;
        bool valid;
    };
    // Row and index go by the JSON number's type and not its value: 2 passes and 2.0 fails. The
    // nonce may be a real number but must be finite.
    const Case cases[] = {
        {"as sent", "index", 2, true},
        {"tray", "tier", nullptr, true},
        {"a real nonce", "nonce", 3.5, true},
        {"a row past any board", "tier", 40, true}, // bounded when applied
        {"empty id", "itemId", "", false},
        {"id not text", "itemId", 5, false},
        {"row -1", "tier", -1, false},
        {"row 1.0", "tier", 1.0, false},
        {"row as text", "tier", "1", false},
        {"index as text", "index", "2", false},
        {"index -1", "index", -1, false},
        {"index 2.0", "index", 2.0, false},
        {"nonce as text", "nonce", "3", false},
        {"nonce infinite", "nonce", std::numeric_limits<double>::infinity(), false},
        {"version not valid", "version", "2026-01-01 12:00:00Z", false},
        {"version a number", "version", 5, false},
    };
    for (const Case& c : cases) {
        Json m = place();
        m[c.key] = c.value;
        EXPECT_EQ(asPlaceEvent(m).has_value(), c.valid) << c.name;
    }
    Json noNonce = place();
    noNonce.erase("nonce");
    EXPECT_FALSE(asPlaceEvent(noNonce));
    // A missing tier means the tray, the same as the null in the table above.
    Json noTier = place();
    noTier.erase("tier");
    ASSERT_TRUE(asPlaceEvent(noTier));
    EXPECT_EQ(asPlaceEvent(noTier)->tier, std::nullopt);
    EXPECT_FALSE(asPlaceEvent(Json::array({place()})));

    // A long id is cut, not refused: 130 characters come back as 100 and the event stays valid.
    Json longId = place();
    longId["itemId"] = std::string(130, 'x');
    const auto event = asPlaceEvent(longId);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->itemId.size(), 100);
    EXPECT_EQ(event->tier, 1);
    EXPECT_EQ(event->index, 2);
    EXPECT_EQ(event->toJson().dump(),
              R"({"itemId":")" + std::string(100, 'x') +
                  R"(","tier":1,"index":2,"nonce":3,"version":"2026-01-01T12:00:00.000001Z"})");
}

TEST(TierEvents, AsBoardEvent) {
    // Fifteen rows go in and twelve are kept. Pieces are checked against the kept rows, so row 11
    // is the last that counts, and 12 and 14 fall back to the tray.
    Json rows = Json::array();
    for (int i = 0; i < 15; ++i)
        rows.push_back({{"label", "R"}, {"color", "#fff"}});
    Json items = Json::array();
    for (int row : {0, 11, 12, 14})
        items.push_back(
            {{"id", "p" + std::to_string(row)}, {"imageUrl", "https://x/p"}, {"tier", row}, {"order", 0}});
    const Json message{{"tiers", rows}, {"items", items}, {"nonce", 1}, {"version", kVersion}};
    const auto event = asBoardEvent(message);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->tiers.size(), 12u);
    ASSERT_EQ(event->items.size(), 4u);
    EXPECT_EQ(event->items[0].tier, 0);
    EXPECT_EQ(event->items[1].tier, 11);
    EXPECT_EQ(event->items[2].tier, std::nullopt);
    EXPECT_EQ(event->items[3].tier, std::nullopt);
    // Both tray pieces came with order 0, so their source order decides: the one from row 12 gets
    // 0 and this one gets 1.
    EXPECT_EQ(event->items[3].order, 1);

    for (const char* key : {"tiers", "items", "nonce", "version"}) {
        Json broken = message;
        broken[key] = Json::object();
        EXPECT_FALSE(asBoardEvent(broken)) << key;
    }
    // The nested braces build the object {"a": 1} and not an array, so "items" has the wrong type.
    EXPECT_FALSE(
        asTierEvent(QStringLiteral("board"),
                    Json{{"tiers", rows}, {"items", {{"a", 1}}}, {"nonce", 1}, {"version", kVersion}}));
    EXPECT_FALSE(asTierEvent(QStringLiteral("move"), place()));
    EXPECT_TRUE(asTierEvent(QStringLiteral("place"), place()));
    EXPECT_FALSE(asTierEvent(QStringLiteral("board"), place()));
    EXPECT_EQ(event->toJson().begin().key(), "tiers");
}

} // namespace
} // namespace dadav
