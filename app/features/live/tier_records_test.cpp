// SPDX-License-Identifier: GPL-3.0-or-later
// Board records from any JSON: rows, pieces and looks cleaned to their limits, versions compared.
#include "features/live/tier_records.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace dadav {
namespace {

// Feeds hand-built JSON to the tier record functions and checks the exact cleaned result. The
// tests on pieces build their input with piece(), so one field can be made bad while the rest
// stays acceptable, and emoji() supplies text whose code point count differs from its QString
// length. The tests share no state and can run in any order. Many expected values follow from the
// limits and the colour palette behind tier_records.h, so a change to a limit or to the palette's
// order has to be matched here.
QString emoji(int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += QString::fromUcs4(U"\U0001F52A", 1);
    return out;
}

// `tier` and `order` are raw Json so that a test can pass text, null or a fraction where a number
// belongs. The default address is an acceptable https one, because a piece with a bad address is
// dropped before its other fields can be checked. No name or knifeId is set; a test that needs
// them adds them.
Json piece(const std::string& id, Json tier, Json order,
           const std::string& url = "https://img.example/a.png") {
    return Json{{"id", id}, {"imageUrl", url}, {"tier", std::move(tier)}, {"order", std::move(order)}};
}

TEST(TierRecords, ClipCountsCodePoints) {
    // The emoji lies outside the basic plane and takes two UTF-16 units, so the 24 expected here
    // have a QString size of 48. A cut by size() would keep only 12.
    EXPECT_EQ(clip(emoji(30), 24), emoji(24));
    EXPECT_EQ(clip(QStringLiteral("  ab  "), 10), QStringLiteral("  ab  ")); // no trimming
    EXPECT_EQ(clip(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(clip(QStringLiteral("abc"), 2), QStringLiteral("ab"));
}

TEST(TierRecords, SanitizeTiers) {
    // One row more than kTierMaxRows, to show that the surplus is cut off and the list is not
    // refused.
    Json thirteen = Json::array();
    for (int i = 0; i < 13; ++i)
        thirteen.push_back({{"label", "L" + std::to_string(i)}, {"color", "#123456"}});
    EXPECT_EQ(sanitizeTiers(thirteen).size(), 12u);
    EXPECT_TRUE(sanitizeTiers(Json::object()).empty());
    EXPECT_TRUE(sanitizeTiers(Json("S")).empty());

    // The index of each entry matters, because a bad colour is replaced by the palette entry at
    // that position. Entries 0 and 1 hold the two accepted lengths, 3 and 6 digits; the later ones
    // lack the "#", have 5, 2 or 4 digits, or are not text.
    Json mixed = Json::array({{{"label", "A"}, {"color", "#ABC"}},
                              {{"label", 5}, {"color", "#aBcDeF"}},
                              "not a map",
                              {{"label", emoji(30).toStdString()}, {"color", "ABC"}},
                              {{"color", "#12345"}},
                              {{"color", 7}},
                              {{"color", "#12"}},
                              {{"label", "H"}, {"color", "#abcd"}}});
    const std::vector<TierDef> rows = sanitizeTiers(mixed);
    // All eight survive: a row that is not an object is replaced, not dropped. Dropping it would
    // shift the rows behind it, and pieces refer to rows by index.
    ASSERT_EQ(rows.size(), 8u);
    // An accepted colour keeps its letter case.
    EXPECT_EQ(rows[0], (TierDef{QStringLiteral("A"), QStringLiteral("#ABC")}));
    EXPECT_EQ(rows[1], (TierDef{QString(), QStringLiteral("#aBcDeF")}));
    // The entry that is plain text becomes a row with no label and the palette colour of index 2.
    EXPECT_EQ(rows[2], (TierDef{QString(), QStringLiteral("#FFAB00")}));
    EXPECT_EQ(rows[3].label, emoji(24));
    EXPECT_EQ(rows[3].color, QStringLiteral("#FF3D71"));
    EXPECT_EQ(rows[4].color, QStringLiteral("#A6FF00"));
    EXPECT_EQ(rows[5].color, QStringLiteral("#00B8D4"));
    EXPECT_EQ(rows[6].color, QStringLiteral("#00E5FF"));                           // 6 mod 6
    EXPECT_EQ(rows[7], (TierDef{QStringLiteral("H"), QStringLiteral("#7B61FF")})); // 7 mod 6
}

TEST(TierRecords, SanitizeItemsKeepsOnlyHttpsPhotos) {
    struct Case {
        const char* url;
        bool kept;
        const char* stored;
    };
    // Outer white space is trimmed before storing, while a space inside the address rejects it.
    // The scheme is matched without regard to case, yet the address is stored as written. A scheme
    // without a host is not enough.
    const Case cases[] = {
        {"https://img.example/a.png", true, "https://img.example/a.png"},
        {"  https://img.example/b.png \n", true, "https://img.example/b.png"},
        {"HTTPS://IMG.EXAMPLE/C.PNG", true, "HTTPS://IMG.EXAMPLE/C.PNG"},
        {"http://img.example/d.png", false, ""},
        {"   ", false, ""},
        {"https://img.example/a b.png", false, ""},
        {"https://", false, ""},
    };
    for (const Case& c : cases) {
        const auto items = sanitizeItems(Json::array({piece("p", nullptr, 0, c.url)}), 3);
        ASSERT_EQ(items.size(), c.kept ? 1u : 0u) << c.url;
        if (c.kept) {
            EXPECT_EQ(items[0].imageUrl, QString::fromUtf8(c.stored));
        }
    }
    EXPECT_TRUE(sanitizeItems(Json::array({{{"imageUrl", 5}}}), 3).empty());
    EXPECT_TRUE(sanitizeItems(Json::object(), 3).empty());

    // 301 acceptable pieces, one over kTierMaxItems. The first 300 stay, so the last one kept is
    // p299.
    Json many = Json::array();
    for (int i = 0; i < 301; ++i)
        many.push_back(piece("p" + std::to_string(i), nullptr, i));
    const auto capped = sanitizeItems(many, 3);
    ASSERT_EQ(capped.size(), 300u);
    EXPECT_EQ(capped.back().id, QStringLiteral("p299"));
}

TEST(TierRecords, SanitizeItemsSendsBadRowsToTheTray) {
    struct Case {
        Json tier;
        std::optional<int> expected;
    };
    // With three rows the valid indexes are 0 to 2, so 3 is the first one too high. The number
    // must be an integer in the JSON itself: 1.0 is stored as floating point and goes to the tray
    // although its value is whole.
    const Case cases[] = {{2, 2},
                          {0, 0},
                          {3, std::nullopt},
                          {-1, std::nullopt},
                          {"1", std::nullopt},
                          {1.0, std::nullopt},
                          {nullptr, std::nullopt},
                          {Json::array({1}), std::nullopt}};
    for (const Case& c : cases) {
        const auto items = sanitizeItems(Json::array({piece("p", c.tier, 0)}), 3);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].tier, c.expected) << c.tier.dump();
    }
    // A negative row count leaves no valid row, so even index 0 falls back to the tray. The piece
    // itself stays.
    EXPECT_EQ(sanitizeItems(Json::array({piece("p", 0, 0)}), -2)[0].tier, std::nullopt);
}

TEST(TierRecords, SanitizeItemsRenumbersEachBucketInSourceOrder) {
    // Two buckets are mixed here, row 1 and the tray, with gaps, a tie, a text order and a
    // fraction. "bad" has an http address and is dropped, which leaves six pieces.
    const Json value = Json::array({piece("a", 1, 5), piece("b", 1, 5), piece("c", 1, 1),
                                    piece("t1", nullptr, "x"), piece("bad", nullptr, 0, "http://x"),
                                    piece("t2", nullptr, 3.5), piece("t3", nullptr, 0)});
    const auto items = sanitizeItems(value, 2);
    ASSERT_EQ(items.size(), 6u);
    QStringList ids;
    for (const auto& i : items)
        ids << i.id;
    EXPECT_EQ(ids.join(u','), QStringLiteral("a,b,c,t1,t2,t3")); // source order kept
    // In row 1, c has the lowest order (1) and becomes 0. a and b tie on 5, so their source order
    // decides: a gets 1, b gets 2. The pieces themselves do not move in the list; only their
    // numbers change.
    EXPECT_EQ(items[0].order, 1);
    EXPECT_EQ(items[1].order, 2);
    EXPECT_EQ(items[2].order, 0);
    // The tray: t3 (0), t2 (3.5), t1 (text: its source position 3).
    EXPECT_EQ(items[5].order, 0);
    EXPECT_EQ(items[4].order, 2);
    EXPECT_EQ(items[3].order, 1);

    // An id or name that is too long is cut to its limit, 120 to 100 and 70 to 60, and a knifeId
    // that is a number becomes an empty text. None of these costs the piece its place.
    Json clipped = piece(std::string(120, 'i'), nullptr, 0);
    clipped["name"] = std::string(70, 'n');
    clipped["knifeId"] = 12;
    const auto one = sanitizeItems(Json::array({clipped}), 0);
    EXPECT_EQ(one[0].id.size(), 100);
    EXPECT_EQ(one[0].name.size(), 60);
    EXPECT_EQ(one[0].knifeId, QString());
}

TEST(TierRecords, SanitizeTierListConfig) {
    // Each look field is judged by itself: the logo is trimmed and kept, while "yes" is no boolean
    // and "Classic" has the wrong case, so both stay unset.
    const TierListConfig spaced = sanitizeTierListConfig(Json{
        {"logoUrl", "  https://img.example/logo.png "}, {"showNames", "yes"}, {"boardStyle", "Classic"}});
    EXPECT_EQ(spaced.logoUrl, QStringLiteral("https://img.example/logo.png"));
    EXPECT_EQ(spaced.showNames, std::nullopt);
    EXPECT_EQ(spaced.boardStyle, std::nullopt);
    EXPECT_TRUE(spaced.classic());

    // The http logo is dropped. A false showNames must survive as a set value, distinct from
    // unset, or the toJson check below would lose its key.
    const TierListConfig set = sanitizeTierListConfig(
        Json{{"logoUrl", "http://img.example/logo.png"}, {"showNames", false}, {"boardStyle", "broadcast"}});
    EXPECT_EQ(set.logoUrl, std::nullopt);
    EXPECT_EQ(set.showNames, false);
    EXPECT_FALSE(set.classic());
    EXPECT_EQ(sanitizeTierListConfig(Json("x")), TierListConfig{});
    // The address has 10 + 1200 = 1210 characters and is cut to kTierLogoLength instead of being
    // dropped.
    EXPECT_EQ(
        sanitizeTierListConfig(Json{{"logoUrl", "https://x/" + std::string(1200, 'a')}}).logoUrl->size(),
        1000);

    EXPECT_EQ(set.toJson().dump(), R"({"showNames":false,"boardStyle":"broadcast"})");
    EXPECT_EQ(TierListConfig{}.toJson().dump(), "{}");
    const TierListConfig logo{.logoUrl = QStringLiteral("https://l"), .showNames = true};
    EXPECT_EQ(logo.copyWith(std::nullopt).logoUrl, QStringLiteral("https://l")); // not given: kept
    EXPECT_EQ(logo.copyWith(std::optional<QString>()).logoUrl, std::nullopt);    // given as none: removed
    EXPECT_EQ(logo.copyWith(std::nullopt, std::nullopt).showNames, true);
}

TEST(TierRecords, NormalizeTierList) {
    Json rows = Json::array();
    for (int i = 0; i < 13; ++i)
        rows.push_back({{"label", "R"}, {"color", "#fff"}});
    // The row mixes faults that are repaired: 13 rows become 12, and the http piece is dropped.
    // Row index 5 stays valid because 12 rows remain.
    const Json row{{"id", "b1"},
                   {"title", std::string(90, 't')},
                   {"tiers", rows},
                   {"items", Json::array({piece("p", 5, 0), piece("h", nullptr, 0, "http://x")})},
                   {"config", {{"boardStyle", "broadcast"}}},
                   {"share_token", "0123456789abcdef0123456789abcdef"},
                   {"updated_at", "2026-01-01T12:00:00.000001Z"}};
    const TierListRow board = normalizeTierList(row);
    EXPECT_EQ(board.tiers.size(), 12u);
    ASSERT_EQ(board.items.size(), 1u);
    EXPECT_EQ(board.items[0].tier, 5);
    EXPECT_EQ(board.title.size(), 90); // titles are not clipped here
    // The source row has no view_token at all, which is tolerated, unlike a missing share_token.
    EXPECT_EQ(board.viewToken, QString());
    EXPECT_EQ(board.updatedAt, QStringLiteral("2026-01-01T12:00:00.000001Z"));

    Json numericId = row;
    numericId["id"] = 7;
    EXPECT_THROW((void)normalizeTierList(numericId), JsonFormatError);
    Json noToken = row;
    noToken.erase("share_token");
    EXPECT_THROW((void)normalizeTierList(noToken), JsonFormatError);
    // Odd types in the title and view_token columns do not throw; only id and share_token are
    // strict.
    Json oddColumns = row;
    oddColumns["title"] = 5;
    oddColumns["view_token"] = nullptr;
    EXPECT_EQ(normalizeTierList(oddColumns).title, QString());
}

TEST(TierRecords, IsNewerTierVersion) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    // Offsets are resolved before comparing: 12:00+02:00 is 10:00Z and so not newer, while
    // 09:30-01:00 is 10:30Z and is. Fractions compare by value, not by digits: .45 is less than .5
    // although 45 is more than 5. An invalid candidate is not newer, whatever the current version
    // is.
    const Case cases[] = {
        {"", "2024-05-01T10:00:00Z", true},
        {"garbage", "2024-05-01T10:00:00Z", true},
        {"2024-05-01T10:00:00Z", "", false},
        {"", "", false},
        {"2024-05-01T10:00:00Z", "2024-05-01T12:00:00+02:00", false}, // same instant, same fraction
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.000001+00:00", true},
        {"2024-05-01T10:00:00.45Z", "2024-05-01T10:00:00.5Z", true},
        {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.45Z", false},
        {"2024-05-01T10:00:00.123456Z", "2024-05-01T10:00:00.123456001Z", true}, // past microseconds
        {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123456789Z", false},
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.1234567891Z", false}, // ten digits
        {"2024-05-01T10:00:00Z", "2024-05-01 10:00:01Z", false},            // a space for the T
        {"2024-05-01T10:00:00Z", "2024-05-01t10:00:01Z", false},
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:01z", false},
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:01", false},  // no zone
        {"2024-05-01T10:00:00Z", "2024-02-30T10:00:01Z", false}, // no such day
        {"2024-05-01T10:00:00Z", "2024-05-01T24:00:01Z", false},
        {"2024-05-01T10:00:00Z", "2024-05-01T09:30:00-01:00", true},
        {"2024-05-01T10:00:00Z", "2024-05-01T09:59:59.999999999Z", false},
        {"2024-05-01T10:00:00Z", "２024-05-01T10:00:01Z", false}, // non-ASCII digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerTierVersion(QString::fromUtf8(c.current), QString::fromUtf8(c.candidate)), c.newer)
            << c.current << " vs " << c.candidate;
}

TEST(TierRecords, NewTierItemId) {
    static const QRegularExpression rule(QStringLiteral("^[0-9a-f]{8}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newTierItemId();
        EXPECT_TRUE(rule.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates. Ids have 32 bits and may collide by chance, so the test asks for
    // more than 190 distinct ids out of 200 and not for all of them.
    EXPECT_GT(seen.size(), 190);
}

TEST(TierRecords, JsonFormsAndPresets) {
    const TierItem item{QStringLiteral("i"), QStringLiteral("k"), QStringLiteral("https://u"),
                        QStringLiteral("n"), std::nullopt,        2};
    // Comparing the dumped text also fixes the key order and shows that the tray is written as an
    // explicit null.
    EXPECT_EQ(item.toJson().dump(),
              R"({"id":"i","knifeId":"k","imageUrl":"https://u","name":"n","tier":null,"order":2})");
    EXPECT_EQ(item.placed(3, 0).toJson()["tier"], 3);
    // Only the row differs here, tray against row 0, with order 2 in both. A hash that treated
    // none as 0 would fail.
    EXPECT_NE(qHash(item), qHash(item.placed(0, 2)));
    const TierPreset* power = tierPreset(QStringLiteral("power"));
    // Must be an ASSERT: it ends the test before the null pointer would be followed below.
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->name, QStringLiteral("Power"));
    ASSERT_EQ(power->tiers.size(), 7u);
    EXPECT_EQ(power->tiers[2], (TierDef{QStringLiteral("STRONG"), QStringLiteral("#FFDF7F")}));
    EXPECT_EQ(tierPreset(QStringLiteral("classic"))->tiers.size(), 6u);
    // Keys are matched with their exact letter case.
    EXPECT_EQ(tierPreset(QStringLiteral("Classic")), nullptr);
    EXPECT_EQ(tierPresets().begin()->first, QStringLiteral("classic"));
}

} // namespace
} // namespace dadav
