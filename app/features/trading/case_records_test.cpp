// SPDX-License-Identifier: GPL-3.0-or-later
// The board's records as the screens read them: defaults, whole counts, the avatar rule, the thread
// keys, and answers of the wrong shape failing their load.
#include "features/trading/case_records.h"

#include "core/config/app_config.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Checks the records by feeding small JSON literals through the same fromJson functions the
// repository uses. parsed() turns a literal into a Json value, and the tests then either read
// getters or expect a JsonFormatError. The avatar and thread key rules are called directly as free
// functions, with tables or single cases. No network or container is involved, and the tests share
// no state, so their order does not matter.
Json parsed(const char* text) {
    return parseJson(std::string_view(text));
}

TEST(CaseRecordsTest, ListingDefaultsAndWholeCounts) {
    // The two ids are the only fields a listing cannot do without; everything else must fall back
    // to a default or none.
    const CaseListing bare = CaseListing::fromJson(parsed(R"({"knife_id":"k1","seller_id":"u1"})"));
    EXPECT_EQ(bare.displayName(), u"Collector"_s);
    EXPECT_EQ(bare.brand(), QString());
    EXPECT_EQ(bare.category(), u"knife"_s);
    EXPECT_EQ(bare.askCurrency(), u"USD"_s);
    EXPECT_EQ(bare.askPrice(), std::nullopt);
    EXPECT_EQ(bare.listedAt(), std::nullopt);
    EXPECT_EQ(bare.viewCount(), 0);
    EXPECT_EQ(bare.commentCount(), 0);
    EXPECT_FALSE(bare.sellerIsPublic());
    EXPECT_EQ(bare.sellerAvatar(), std::nullopt);

    // The fractional counts show cutting toward zero: 3.9 becomes 3, and -2.5 becomes -2 where
    // rounding down would give -3. The price keeps its fraction.
    const CaseListing full = CaseListing::fromJson(parsed(
        R"({"knife_id":"k1","seller_id":"u1","handle":"ava","view_count":3.9,"comment_count":-2.5,
            "created_at":"2026-01-02T00:00:00Z","seller_is_public":"yes","ask_price":12.5})"));
    EXPECT_EQ(full.displayName(), u"ava"_s) << "the handle stands in for a missing display name";
    EXPECT_EQ(full.viewCount(), 3);
    EXPECT_EQ(full.commentCount(), -2);
    EXPECT_EQ(full.listedAt(), u"2026-01-02T00:00:00Z"_s) << "created_at when for_sale_at is absent";
    EXPECT_FALSE(full.sellerIsPublic()) << "only JSON true counts";
    EXPECT_EQ(full.askPrice(), 12.5);

    // Both dates are present, so "B" proves that for_sale_at wins. The numeric display name loads
    // because names accept any value that is not null, unlike the other text fields.
    const CaseListing listed = CaseListing::fromJson(
        parsed(R"({"knife_id":"k1","seller_id":"u1","for_sale_at":"B","created_at":"A","display_name":7})"));
    EXPECT_EQ(listed.listedAt(), u"B"_s);
    EXPECT_EQ(listed.displayName(), u"7"_s) << "the text form of whichever value is found";
}

TEST(CaseRecordsTest, WantAndCommentDefaults) {
    // The visibility flag of a want is read from "seller_is_public", the same key a listing uses.
    const CaseWant want = CaseWant::fromJson(parsed(R"({"id":"w1","user_id":"u1","seller_is_public":true})"));
    EXPECT_EQ(want.title(), QString());
    EXPECT_EQ(want.category(), std::nullopt) << "no default category, unlike a listing";
    EXPECT_EQ(want.currency(), u"USD"_s);
    EXPECT_TRUE(want.seekerIsPublic());

    // An explicit null name must be skipped like an absent one, or the handle would never be
    // reached.
    const CaseComment byHandle =
        CaseComment::fromJson(parsed(R"({"user_id":"u1","author_name":null,"author_handle":"ben"})"));
    EXPECT_EQ(byHandle.authorName(), u"ben"_s);
    EXPECT_EQ(byHandle.body(), QString());
    EXPECT_FALSE(byHandle.authorProtected());
    EXPECT_EQ(CaseComment::fromJson(parsed(R"({"user_id":"u1"})")).authorName(), u"Collector"_s);
}

TEST(CaseRecordsTest, WrongTypesFailTheLoad) {
    // Each text breaks one rule only, so a failure points at that rule. The rows cover a missing
    // id, wrong field types in both lists, an element that is not an object, a list that is an
    // object, and an answer that is itself a list.
    const char* bad[] = {
        R"({"items":[{"seller_id":"u1"}]})",                                  // no knife id
        R"({"items":[{"knife_id":"k1","seller_id":"u1","view_count":"3"}]})", // numeric text
        R"({"items":[{"knife_id":"k1","seller_id":"u1","brand":5}]})",
        R"({"items":[{"knife_id":"k1","seller_id":"u1","avatar_url":false}]})",
        R"({"wants":[{"id":1,"user_id":"u1"}]})",
        R"({"wants":[{"id":"w1","user_id":"u1","budget":"12"}]})",
        R"({"items":["k1"]})",
        R"({"items":{}})",
        R"([])",
    };
    for (const char* text : bad)
        EXPECT_THROW((void)CaseFeed::fromJson(parsed(text)), JsonFormatError) << text;
    // Threads have their own entry point, so their type check is tried separately.
    EXPECT_THROW((void)caseCommentsFromJson(parsed(R"({"items":[{"user_id":"u1","body":3}]})")),
                 JsonFormatError);

    // Absent and null lists are valid and mean empty, in contrast to the {} and [] rows above.
    const CaseFeed empty = CaseFeed::fromJson(parsed(R"({})"));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.wants.empty());
    EXPECT_TRUE(CaseFeed::fromJson(parsed(R"({"items":null,"wants":null})")).wants.empty());
    EXPECT_TRUE(caseCommentsFromJson(parsed(R"({})")).empty());
}

TEST(CaseRecordsTest, AvatarRule) {
    // Only the end of the address is compared, since the part before it comes from the
    // configuration.
    const QString identicon = identiconAddress(u"abc"_s);
    EXPECT_TRUE(identicon.endsWith(u"/avatar/abc?d=identicon&s=96"_s)) << identicon.toStdString();
    // The rows walk the rule in order: an upload with an address wins over the hash; an upload
    // without one falls to the hash; an empty hash falls back to the address; a usable hash beats
    // an address that is not an upload; nothing at all gives none.
    const struct {
        const char* row;
        std::optional<QString> avatar;
    } cases[] = {
        {R"({"avatar_source":"upload","avatar_url":"https://x/a.png","email_hash":"abc"})",
         u"https://x/a.png"_s},
        {R"({"avatar_source":"upload","email_hash":"abc"})", identicon},
        {R"({"avatar_source":"gravatar","avatar_url":"https://x/a.png","email_hash":""})",
         u"https://x/a.png"_s},
        {R"({"avatar_source":"gravatar","avatar_url":"https://x/a.png","email_hash":"abc"})", identicon},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAvatar(parsed(c.row), "email_hash", "avatar_source", "avatar_url"), c.avatar)
            << c.row;

    // The plain "avatar_url" is a decoy: if the comment read a listing's keys, it would yield that
    // address instead of the identicon.
    const CaseComment comment = CaseComment::fromJson(
        parsed(R"({"user_id":"u1","author_email_hash":"abc","avatar_url":"https://x/other.png"})"));
    EXPECT_EQ(comment.authorAvatar(), identicon) << "a comment reads its author's own keys";
}

TEST(CaseRecordsTest, ThreadKeys) {
    EXPECT_EQ(caseCommentTarget(u"k1"_s, u"w1"_s), u"knife:k1"_s) << "the item wins";
    // The id holds a colon of its own and must be kept as it is, since the reader of the key
    // splits at the first colon only.
    EXPECT_EQ(caseCommentTarget(std::nullopt, u"w:1"_s), u"want:w:1"_s);
    EXPECT_EQ(caseCommentTarget(u"k1"_s, std::nullopt), u"knife:k1"_s);
}

} // namespace
} // namespace dadav
