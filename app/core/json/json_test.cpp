// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/json/json.h"
#include "core/json/json_rows.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dadav {
namespace {

// These tests pin down how JSON text becomes values and which input is refused: strict reads of
// one member, the parser's depth and number limits, agreement with the library's own reader, and
// lists that lose only the rows nested too deeply. The helpers nested and deepRow write text of an
// exact depth, so that cases sit right at a limit or one level past it. The strict-read tests
// share this one row, which is parsed during static initialisation, before a test runs.
const Json row = parseJson(std::string_view(R"({
  "name": "Para 3", "null_text": null, "length": 80, "weight": 98.5, "whole_real": 3.0,
  "length_text": "80", "flag_true": true, "flag_text": "true", "tags": ["edc", "s30v"], "mixed": ["a", 1]
})"));

TEST(JsonReads, AcceptOnlyTheirOwnType) {
    EXPECT_EQ(json::textOrNull(row, "name"), QStringLiteral("Para 3"));
    EXPECT_EQ(json::textOrNull(row, "null_text"), std::nullopt);
    EXPECT_EQ(json::textOrNull(row, "absent"), std::nullopt);
    // 80 is written whole yet reads as a double here and as a whole number below: numberOrNull
    // takes both kinds, wholeOrNull only the whole one.
    EXPECT_EQ(json::numberOrNull(row, "length"), 80.0);
    EXPECT_EQ(json::numberOrNull(row, "weight"), 98.5);
    EXPECT_EQ(json::wholeOrNull(row, "length"), 80);
    EXPECT_TRUE(json::flag(row, "flag_true"));
    EXPECT_FALSE(json::flag(row, "absent"));
    EXPECT_FALSE(json::flag(row, "null_text"));
    EXPECT_EQ(json::textList(row, "tags"), QStringList({QStringLiteral("edc"), QStringLiteral("s30v")}));
    EXPECT_TRUE(json::textList(row, "absent").isEmpty());
}

// A text that opens with U+FEFF keeps it through every read, as it keeps any other character.
TEST(JsonReads, ATextKeepsTheByteOrderMarkItOpensWith) {
    for (const QString& text : {u"\ufeffone"_qs, u"\ufeff\ufeff"_qs, u"\ufeff"_qs, u"a\ufeff"_qs}) {
        // A braced list of pairs that each start with a text becomes an object. Json::array is
        // spelled out so that the single item is surely a list.
        const Json value = Json{{"t", text.toStdString()}, {"l", Json::array({text.toStdString()})}};
        EXPECT_EQ(json::textOrNull(value, "t"), text);
        EXPECT_EQ(json::textList(value, "l"), QStringList{text});
        EXPECT_EQ(jsonValueText(value["t"], u", "_qs), text);
        EXPECT_EQ(textOfUtf8(text.toStdString()), text);
    }
}

// Each case pairs a read that must fail with the member its error must name.
TEST(JsonReads, RefuseWrongTypesNamingTheMember) {
    struct Case {
        const char* key;
        std::function<void()> read;
    };
    // Both 3.0 and 98.5 are refused as whole numbers, so the written form decides and not the
    // value. "mixed" fails on its second item, but the error names the list's member. The last two
    // cases show that number and text refuse the absent and null members that their OrNull forms
    // accept.
    const Case cases[] = {
        {"length_text", [] { (void)json::numberOrNull(row, "length_text"); }},
        {"length_text", [] { (void)json::wholeOrNull(row, "length_text"); }},
        {"whole_real", [] { (void)json::wholeOrNull(row, "whole_real"); }},
        {"weight", [] { (void)json::wholeOrNull(row, "weight"); }},
        {"length", [] { (void)json::textOrNull(row, "length"); }},
        {"flag_text", [] { (void)json::flag(row, "flag_text"); }},
        {"mixed", [] { (void)json::textList(row, "mixed"); }},
        {"name", [] { (void)json::textList(row, "name"); }},
        {"absent", [] { (void)json::number(row, "absent"); }},
        {"null_text", [] { (void)json::text(row, "null_text"); }},
    };
    for (const auto& c : cases) {
        // Caught by hand, not with EXPECT_THROW, because the exception's content is checked too.
        // An exception of another type is not caught here and fails the whole test.
        try {
            c.read();
            ADD_FAILURE() << "no error for " << c.key;
        } catch (const JsonFormatError& e) {
            EXPECT_EQ(e.member(), c.key);
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

TEST(Json, KeepsOrderAndRealsThroughARoundTrip) {
    // "z" before "a" would be swapped by a sorted map, 3.0 would become 3 if reals were narrowed,
    // and "é" would change if the writer escaped it. The text has no spaces because it is compared
    // with the compact output byte for byte.
    const char* text = R"({"z":1,"a":3.0,"m":[1,2.5],"t":"é"})";
    EXPECT_EQ(dumpJsonText(parseJson(std::string_view(text))), text);
    EXPECT_THROW((void)parseJson(QByteArray("{\"a\":")), JsonFormatError);
    // A list is no object, so the read throws; only a missing member of a real object reads as
    // null.
    EXPECT_THROW((void)json::textOrNull(Json::array(), "a"), JsonFormatError);
}

// nested(3) gives "[[[]]]", which is three levels because the innermost list is empty. With a
// blank as `close` the brackets stay open: nested(2, '[', ' ') gives "[[" and two blanks.
std::string nested(int depth, char open = '[', char close = ']') {
    return std::string(std::size_t(depth), open) + std::string(std::size_t(depth), close);
}

TEST(Json, RefusesHostileTextAsItsOwnFormatError) {
    // 65 objects inside one another, one more than kMaxJsonDepth; the scalar 1 in the middle adds
    // no level.
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 65; ++i)
            text += "{\"a\":";
        return text + "1" + std::string(65, '}');
    }();
    // The largest double is about 1.8e308, so 1e400 does not fit. The 401 nines have no exponent,
    // but they are too long for a 64-bit integer and too large for a double as well. The bytes ff
    // and fe never occur in UTF-8.
    const std::string cases[] = {
        "1e400",
        "-1e400",
        "{\"price\": 1e400}",
        "[" + std::string(401, '9') + "]",
        nested(65),
        deepObject,
        nested(12000),
        "{\"specs\":" + nested(11000, '[', ' ') + "}",
        "\"\xff\xfe\"",
        "",
        "[1,]",
    };
    for (const auto& text : cases) {
        // Any other exception type escapes the callers' catch and ends a read (or start-up).
        EXPECT_THROW((void)parseJson(std::string_view(text)), JsonFormatError) << text.substr(0, 40);
    }
}

TEST(Json, AcceptsWhatIsWithinTheLimits) {
    // Exactly 64 levels must pass, and 64 opening plus 64 closing brackets make the 128
    // characters.
    EXPECT_EQ(parseJson(std::string_view(nested(64))).dump().size(), 128u);
    // Brackets inside texts, escaped quotes included, are not nesting.
    const std::string text = "[\"" + std::string(100, '[') + "\\\"{{{\"]";
    // 100 brackets, one unescaped quote and three braces make 104 characters. Counted as nesting
    // they would go far past 64 levels.
    EXPECT_EQ(parseJson(std::string_view(text))[0].get<std::string>().size(), 104u);
    EXPECT_EQ(parseJson(std::string_view("1e308")).get<double>(), 1e308);
    // Nineteen nines are more than a signed 64-bit integer holds (about 9.22e18) but fit an
    // unsigned one (about 1.84e19), so the value must stay whole and exact.
    EXPECT_EQ(parseJson(std::string_view("[" + std::string(19, '9') + "]"))[0].get<std::uint64_t>(),
              9999999999999999999ULL);
}

// Member order, values, whole/real and repeated keys exactly as the library's own reader keeps them,
// for objects small enough to search member by member and large enough to need the hash table.
TEST(Json, ReadsObjectsAsTheLibrarysOwnReaderDoes) {
    // 37 and 100 share no factor, so every run of 100 steps visits each of the 100 keys once, and
    // 300 steps give each key three values. Key k37 gets 1.0, then 101.0, then 201, so the whole
    // number must replace the reals in the key's first place.
    std::string wide = "{";
    for (int i = 0; i < 300; ++i)
        wide += "\"k" + std::to_string((i * 37) % 100) + "\":" + std::to_string(i) + (i % 3 ? ".0," : ",");
    wide += "\"last\":[{\"b\":1,\"a\":2,\"b\":3.0}]}";
    const std::string texts[] = {
        R"({})",
        R"({"a":1})",
        R"({"b":1,"a":2,"b":3})",
        R"({"z":1,"y":2,"x":3,"w":4,"v":5,"u":6,"t":7,"z":8.0})",
        R"({"z":1,"y":2,"x":3,"w":4,"v":5,"u":6,"t":7,"s":8,"r":9,"z":null,"t":{"in":[1,{"k":"v","k":true}]}})",
        R"([{"id":"a","id":"b"},{"":1,"":2},{"\u0061":1,"a":2}])",
        R"({"n":-0,"big":18446744073709551615,"neg":-9223372036854775808,"r":1e2,"w":100})",
        wide,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const Json read = parseJson(std::string_view(text));
        const Json library = Json::parse(text);
        // The text is compared as well as the value because the library's == holds 3 and 3.0
        // equal; only the written form shows a whole number that turned real.
        EXPECT_EQ(dumpJsonText(read), dumpJsonText(library));
        EXPECT_EQ(read, library);
    }
    // objectOf must follow the same rule without a parser: "b" stays first and takes the later
    // 3.0.
    const Json folded = json::objectOf({{"b", 1}, {"a", 2}, {"b", 3.0}});
    EXPECT_EQ(dumpJsonText(folded), R"({"b":3.0,"a":2})");
}

// 200,000 members in a scrambled order, with whole numbers, reals, texts, nulls and lists, then the
// first thousand keys again: each keeps its first place and takes its last value.
TEST(Json, ReadsAnObjectOfTwoHundredThousandKeysWholeAndInOrder) {
    constexpr int kKeys = 200'000;
    constexpr int kRepeated = 1'000;
    // 7919 is a prime that does not divide 200,000, so the 200,000 indexes give 200,000 different
    // keys in scrambled order: 0 gives k0, 1 gives k7919, 26 gives k5894.
    const auto keyOf = [](int i) { return "k" + std::to_string((std::int64_t(i) * 7919) % kKeys); };
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) {
        text += "\"" + keyOf(i) + "\":";
        // The kind of value follows from i % 5, and the checks below use the same rule, so both
        // switches must change together.
        switch (i % 5) {
        case 0:
            text += std::to_string(i);
            break;
        case 1:
            text += std::to_string(i) + ".0";
            break;
        case 2:
            text += "\"t" + std::to_string(i) + "\"";
            break;
        case 3:
            text += "null";
            break;
        default:
            text += "[" + std::to_string(i) + "]";
        }
        text += ',';
    }
    for (int i = 0; i < kRepeated; ++i)
        text += "\"" + keyOf(i) + "\":\"again " + std::to_string(i) + "\",";
    // The last comma written becomes the closing brace, which leaves no trailing comma.
    text.back() = '}';

    const Json read = parseJson(std::string_view(text));

    ASSERT_TRUE(read.is_object());
    ASSERT_EQ(read.size(), std::size_t(kKeys));
    int i = 0;
    // Walking the members in order checks the order and the keys at once. ASSERT stops at the
    // first mismatch instead of reporting up to 200,000 of them.
    for (auto it = read.begin(); it != read.end(); ++it, ++i) {
        ASSERT_EQ(it.key(), keyOf(i)) << i;
        const Json& value = it.value();
        // The first thousand keys were written twice, so their later text counts, whatever kind
        // the first value had.
        if (i < kRepeated) {
            ASSERT_EQ(value, "again " + std::to_string(i)) << i;
            continue;
        }
        switch (i % 5) {
        case 0:
            // The type is asked for besides the value, since a real 5.0 would also compare equal
            // to 5.
            ASSERT_TRUE(value.is_number_unsigned() && value == i) << i;
            break;
        case 1:
            ASSERT_TRUE(value.is_number_float() && value == double(i)) << i;
            break;
        case 2:
            ASSERT_EQ(value, "t" + std::to_string(i)) << i;
            break;
        case 3:
            ASSERT_TRUE(value.is_null()) << i;
            break;
        default:
            ASSERT_EQ(value, Json::array({i})) << i;
        }
    }
    EXPECT_EQ(read.at("k7919"), "again 1");
}

TEST(Json, MeasuresNesting) {
    struct Case {
        Json value;
        int depth;
    };
    // Brackets inside a text count for nothing. The object holding [1, {}] nests three levels: the
    // object, the list and the empty object in it.
    const Case cases[] = {
        {Json(3), 0},
        {Json("[[["), 0},
        {Json::array(), 1},
        {Json::object(), 1},
        {Json{{"a", Json::array({1, Json::object()})}}, 3},
        {parseJson(std::string_view(nested(kMaxJsonDepth))), kMaxJsonDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // Not deeper than its depth, yet deeper than one less: together the two checks fix the
        // exact number of levels.
        EXPECT_FALSE(json::nestsDeeperThan(c.value, c.depth));
        if (c.depth > 0) {
            EXPECT_TRUE(json::nestsDeeperThan(c.value, c.depth - 1));
        }
    }
}

// A row nesting `depth` levels (its own object included): {"id":<id>,"specs":[[...]]}, or with the
// id after the specs.
std::string deepRow(const std::string& id, int depth, bool idFirst = true) {
    // The row's own object takes one level, so deepRow("\"a\"", 3) gives {"id":"a","specs":[[]]}.
    const std::string specs = "\"specs\":" + nested(depth - 1);
    // `id` goes in as raw JSON, quotes included, so that a case can also pass a number such as 5.
    const std::string idMember = "\"id\":" + id;
    return "{" + (idFirst ? idMember + "," + specs : specs + "," + idMember) + "}";
}

TEST(JsonRows, LeavesOutOnlyTheRowsNestedPastTheirLimitAndNamesThem) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kept; // the "id" of each row kept, "" for none
        std::vector<std::pair<std::size_t, std::optional<std::string>>> skipped;
    };
    // 64 - 8 = 56 levels for one row, the list around it not counted.
    const int limit = kMaxJsonRowDepth;
    // An index counts places in the list as written, so in the last case the second skipped row
    // has index 2 although only one row was kept. Of a repeated id the last one is reported, and
    // an id found only deeper inside the row is not taken for the row's own.
    const Case cases[] = {
        {"a row at the limit", "[" + deepRow("\"a\"", limit) + "]", {"a"}, {}},
        {"a row past it between two others",
         "[{\"id\":\"a\"}," + deepRow("\"deep\"", limit + 1) + ",{\"id\":\"c\"}]",
         {"a", "c"},
         {{1, "deep"}}},
        {"its id after the deep member",
         "[" + deepRow("\"late\"", limit + 7, false) + ",{\"id\":\"b\"}]",
         {"b"},
         {{0, "late"}}},
        {"an id that is no text", "[" + deepRow("5", limit + 1) + "]", {}, {{0, std::nullopt}}},
        {"a repeated id", "[{\"id\":\"x\",\"id\":\"y\",\"s\":" + nested(limit) + "}]", {}, {{0, "y"}}},
        {"an id inside the deep part only",
         "[{\"specs\":[{\"id\":\"inner\",\"x\":" + nested(limit) + "}]}]",
         {},
         {{0, std::nullopt}}},
        {"rows that are lists, and scalars",
         "[1,\"x\"," + nested(limit + 1) + "," + nested(limit) + ",null]",
         {"", "", "", ""},
         {{2, std::nullopt}}},
        {"two deep rows, one 100000 levels",
         "[" + nested(100000) + ",{\"id\":\"k\"}," + deepRow("\"d\"", limit + 1) + "]",
         {"k"},
         {{0, std::nullopt}, {2, "d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SkippedJsonRow> skipped;
        const Json rows = parseJsonRows(std::string_view(c.text), skipped);
        ASSERT_TRUE(rows.is_array());
        // ASSERT, because the loop below indexes c.kept by the rows that were read.
        ASSERT_EQ(rows.size(), c.kept.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].is_object() ? rows[i].value("id", "") : "", c.kept[i]) << i;
        ASSERT_EQ(skipped.size(), c.skipped.size());
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].index, c.skipped[i].first);
            EXPECT_EQ(skipped[i].id, c.skipped[i].second);
            // The reason names the limit and not the row's own depth, so a row of 57 levels and
            // one of 100,000 get the same text.
            EXPECT_EQ(skipped[i].reason, "nested deeper than " + std::to_string(limit) + " levels");
        }
        // What is kept reads as parseJson reads it.
        if (skipped.empty()) {
            EXPECT_EQ(dumpJsonText(rows), dumpJsonText(parseJson(std::string_view(c.text))));
        }
    }
    std::vector<SkippedJsonRow> skipped;
    // 60 levels are past the row limit of 56, yet with the list around them make 61, which
    // parseJson would accept: the row limit applies by itself.
    const std::string kept =
        "[{\"id\":\"a\",\"n\":3.0,\"t\":[1,{\"b\":1,\"a\":2}]}," + deepRow("\"d\"", 60) + "]";
    EXPECT_EQ(dumpJsonText(parseJsonRows(std::string_view(kept), skipped)),
              R"([{"id":"a","n":3.0,"t":[1,{"b":1,"a":2}]}])");
}

TEST(JsonRows, RefusesWhatParseJsonRefusesOutsideTheRowsLeftOut) {
    // A row left out hides no error elsewhere: the broken row after it, the unclosed list, 1e400
    // and the trailing "x" each refuse the whole text. The list under "rows" is not the top-level
    // one, so none of its elements is skipped, and 1 + 1 + 63 = 65 levels are too many.
    const std::string refused[] = {
        "[" + deepRow("\"d\"", kMaxJsonRowDepth + 1) + ",{\"id\":}]",
        "[" + nested(100000),
        "[1e400," + nested(kMaxJsonRowDepth + 1) + "]",
        "[" + nested(kMaxJsonRowDepth + 1) + "] x",
        "{\"a\":" + nested(kMaxJsonDepth) + "}",
        "{\"rows\":[" + nested(kMaxJsonDepth - 1) + "]}",
        "\"\xff\"",
        "",
    };
    for (const std::string& text : refused) {
        std::vector<SkippedJsonRow> skipped;
        EXPECT_THROW((void)parseJsonRows(std::string_view(text), skipped), JsonFormatError)
            << text.substr(0, 40);
    }
    // A document that is not a list is read whole, up to the document's limit.
    std::vector<SkippedJsonRow> skipped;
    // 1 + 63 = 64 levels is just within the document's limit and well past the row limit, which
    // does not apply to an object.
    const std::string object = "{\"a\":" + nested(kMaxJsonDepth - 1) + "}";
    EXPECT_EQ(parseJsonRows(QByteArray::fromStdString(object), skipped), parseJson(std::string_view(object)));
    EXPECT_TRUE(skipped.empty());
}

} // namespace
} // namespace dadav
