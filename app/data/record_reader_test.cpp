// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/record_reader.h"

#include "core/json/json_padded.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dadav {
namespace {

// The document path of a list read: parse, keep the object elements, read each.
std::vector<Knife> documentKnives(std::string_view text, std::vector<SkippedJsonRow>* skipped = nullptr) {
    std::vector<SkippedJsonRow> left;
    const Json data = parseJsonRows(text, skipped ? *skipped : left);
    std::vector<Knife> knives;
    if (data.is_array()) {
        for (const Json& row : data)
            if (row.is_object())
                knives.push_back(Knife::fromJson(row));
    }
    return knives;
}

std::vector<KnifeLabel> documentLabels(std::string_view text) {
    const Json data = parseJson(text);
    std::vector<KnifeLabel> labels;
    for (const Json& row : data)
        if (row.is_object())
            labels.push_back(KnifeLabel::fromJson(row));
    return labels;
}

// readKnifeRows of `text` lying inside a buffer declared padded, as a cached file hands its data out:
// the bytes after the text there (a brace, then digits) are no part of it.
std::vector<Knife> readInPaddedBuffer(std::string_view text) {
    const std::string buffer = std::string(text) + "}" + std::string(kJsonTextPadding, '7');
    const PaddedJsonText padded(buffer);
    return readKnifeRows(std::string_view(buffer.data(), text.size()));
}

std::string nested(int depth) {
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// `count` rows with texts unique to each (past the rows the reader compares them for), each with
// `more` members after its own, and the same label join as the row before up to `sameJoins` rows.
std::string longList(int count, const std::function<std::string(int)>& more = {}, int sameJoins = 0) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += std::string(i ? "," : "") + R"({"id":"k)" + n + R"(","user_id":"u1","model":"M)" + n +
                R"(","serial_number":"S)" + n + R"(","source_url":"https://x/)" + n + R"(")";
        if (i < sameJoins)
            text +=
                R"(,"knife_labels":[{"labels":{"id":"l2","name":"b"}},{"labels":{"id":"l1","name":"a"}}])";
        if (more)
            text += more(i);
        text += "}";
    }
    return text + "]";
}

// Lists whose every member kind, odd form and repeated member reads to the same records both ways.
TEST(RecordReader, ListsReadToTheSameRecordsAsTheParsedDocument) {
    const std::string full = R"({"id":"k1","user_id":"u1","sub_vault_id":null,"category":" Flashlight ",
        "brand":"Spyderco","model":"Para 3","blade_steel":"CPM MagnaCut","year_of_make":2021.9,
        "blade_length_mm":80,"weight_g":98.5,"handle_length_mm":99999999999999999999,"quantity":-0,
        "inventory_no":9223372036854775807,"value_sample_size":-12,"msrp":1e2,"tax_paid":1e-400,
        "opener":["thumb stud"," ","flipper "],"has_box":true,"showcase_hidden":false,
        "tags":["edc"," spaced ",7,"",null,[1.0,{"a":2}],true],"notes":"caf\u00e9 \ud83d\ude00 \"q\"",
        "knife_labels":[{"labels":{"id":"l2","name":"beta"}},{"labels":{"id":"l1","name":"Alpha","color":"rose"}},
            {"labels":null},"junk",{"label_id":"l3"},{"labels":{"id":"l9"},"labels":null}],
        "specs":{"case_diameter_mm":40.0,"water_resistance_m":200,"movement":"Automatic","extra":{"nested":[1,2.5,-3]}},
        "unknown":{"deep":[[[{"x":null}]]],"n":-99999999999999999999},"updated_at":"2024-03-05T10:20:30.123456+00:00"})";
    const std::string texts[] = {
        "[]",
        "{}",
        R"("text")",
        "null",
        "12",
        "[1,\"a\",null,[],true," + full + "]",
        // The same members in another order, then the first order again: a guessed order that misses.
        R"([{"id":"k1","user_id":"u1","brand":"A","model":"B"},{"model":"C","brand":"D","user_id":"u2","id":"k2"},
            {"id":"k3","user_id":"u1","brand":"A","model":"B","specs":[]}])",
        // A repeated member keeps its last value, faults included; an escaped key is its plain name.
        R"([{"id":"k1","user_id":"u1","brand":5,"brand":"Benchmade","quantity":"2","quantity":null,
            "br\u0061nd_x":1,"bl\u0061de_steel":"M390","id":7,"id":"k9"}])",
        R"([{"id":"k1","user_id":"u1","category":4,"opener":"  front flipper ","purchase_currency":null}])",
        R"([{"id":"k1","user_id":"u1","category":{"a":[1]},"opener":["a",5,null,"b "],"specs":{"a":{},"a":3}}])",
        R"([{"id":"k1","user_id":"u1","opener":"","knife_labels":{"labels":{"id":"l1"}}}])",
        R"([{"id":"k1","user_id":"u1","opener":[" "],"category":"knives","tags":null}])",
        // Spaced text, escapes at a text's ends, empty and changing repeated texts, labels whose names
        // tie in lower case (they keep their order).
        R"([ { "id" : "k1" , "user_id" : "u1" , "brand" : "" , "blade_shape" : "\"drop\"" ,
            "notes" : "ends in \\" , "handle_material" : "G10" , "tags" : [ "a" , "\u00e9" ] ,
            "knife_labels" : [ {"labels":{"id":"l1","name":"b"}}, {"labels":{"id":"l2","name":"B"}},
                {"labels":{"id":"l3","name":"a"}}, {"labels":{"id":"l4","name":"b"}} ] } ,
          {"id":"k2","user_id":"u1","brand":"","blade_shape":"drop","handle_material":"G10","category":"Pen"},
          {"id":"k3","user_id":"u1","brand":"A","handle_material":"G1","category":"pen",
            "knife_labels":[{"labels":{"id":"l4","name":"b"}},{"labels":{"id":"l1","name":"B"}}]} ] )",
        // A row at the nesting limit.
        "[{\"id\":\"k1\",\"user_id\":\"u1\",\"specs\":" + nested(kMaxJsonRowDepth - 1) + "}]",
        // Rows repeating the row before's texts, openers, tags and specs, then changing them.
        R"([{"id":"k1","user_id":"u1","notes":"n","opener":["a","b"],"tags":["x","y"],"specs":{}},
            {"id":"k2","user_id":"u1","notes":"n","opener":["a","b"],"tags":["x","y"],"specs":{}},
            {"id":"k3","user_id":"u1","notes":"m","opener":["a","c"],"tags":["x"],"specs":{"a":1}},
            {"id":"k4","user_id":"u1","notes":"n","opener":["a"," b"],"tags":[],"specs":{}},
            {"id":"k5","user_id":"u1","notes":null,"opener":["a","b"],"tags":["x","y"],"specs":null}])",
    };
    // Texts unique for more rows than the reader compares them, then repeating.
    std::string manyRows = "[";
    for (int i = 0; i < 14; ++i) {
        const std::string n = std::to_string(std::min(i, 11));
        manyRows += std::string(i ? "," : "") + R"({"id":"k)" + std::to_string(i) +
                    R"(","user_id":"u1","model":"M)" + n + R"(","notes":"note )" + n + R"("})";
    }
    manyRows += "]";
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    cases.push_back(manyRows);
    // Unique texts replaced by a later member of their row (by null, another text, an escaped or a
    // non-ASCII one), empty, escaped; label joins equal to the row before's in their text, then
    // differing in spacing, in a label, in their end.
    cases.push_back(longList(
        16,
        [](int i) -> std::string {
            switch (i) {
            case 9:
                return R"(,"serial_number":null,"model":"caf\u00e9","id":"k9b","source_url":"a\/b")";
            case 10:
                return R"(,"reference_number":"","model":"","serial_number":"\u00e9t\u00e9","notes":"n\n")";
            case 11:
                return R"(,"knife_labels":[{"labels":{"id":"l2","name":"b"}},{"labels":{"id":"l1","name":"z"}}])";
            case 12:
                return R"(,"knife_labels":[{"labels":{"id":"l2","name":"b"}}, {"labels":{"id":"l1","name":"z"}}])";
            case 13:
                return R"(,"knife_labels":[{"labels":{"id":"l2","name":"c"}}])";
            case 14:
                return R"(,"knife_labels":[{"labels":{"id":"l2","name":"c"}}],"knife_labels":[])";
            default:
                return R"(,"knife_labels":[{"labels":{"id":"l2","name":"c"}}])";
            }
        },
        11));
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const std::vector<Knife> expected = documentKnives(text);
        const std::vector<Knife> read = readKnifeRows(text);
        ASSERT_EQ(read.size(), expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i], expected[i]) << i;
            EXPECT_EQ(dumpJsonText(read[i].specs), dumpJsonText(expected[i].specs)) << i;
            EXPECT_EQ(dumpJsonText(read[i].toWrite()), dumpJsonText(expected[i].toWrite())) << i;
        }
        EXPECT_EQ(readInPaddedBuffer(text), read);
    }
    const Knife k = readKnifeRows("[" + full + "]").at(0);
    EXPECT_EQ(k.category, QStringLiteral("flashlight"));
    EXPECT_EQ(k.yearOfMake, 2021);
    EXPECT_EQ(k.quantity, 0);
    EXPECT_EQ(k.handleLengthMm, 1e20);
    EXPECT_EQ(k.notes, QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\""));
    ASSERT_EQ(k.labels.size(), 2u);
    EXPECT_EQ(k.labels[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(k.tags.at(5), QStringLiteral(R"([1.0,{"a":2}])"));
}

struct Refusal {
    std::string text;
    // The member the refusal names; empty for text that is not one acceptable JSON document.
    std::string member;
};

std::string rowWith(std::string_view extra) {
    return R"([{"id":"k1","user_id":"u1","brand":"A"},{"id":"k2","user_id":"u1",)" + std::string(extra) +
           "}]";
}

// Both readers refuse the same texts, naming the same member with the same message.
TEST(RecordReader, MalformedRowsGetTheSameRefusalsAsTheParsedDocument) {
    const Refusal refusals[] = {
        // Wrong types, each kind of member.
        {R"([{"user_id":"u1"}])", "id"},
        {R"([{"id":7,"user_id":"u1"}])", "id"},
        {R"([{"id":"k1","user_id":null}])", "user_id"},
        {rowWith(R"("blade_length_mm":"80")"), "blade_length_mm"},
        {rowWith(R"("quantity":"2")"), "quantity"},
        {rowWith(R"("year_of_make":"1999")"), "year_of_make"},
        {rowWith(R"("rating_value":true)"), "rating_value"},
        {rowWith(R"("has_box":"true")"), "has_box"},
        {rowWith(R"("showcase_hidden":0)"), "showcase_hidden"},
        {rowWith(R"("brand":5)"), "brand"},
        {rowWith(R"("purchase_currency":["USD"])"), "purchase_currency"},
        {rowWith(R"("updated_at":1700000000)"), "updated_at"},
        {rowWith(R"("tags":"edc")"), "tags"},
        {rowWith(R"("knife_labels":[{"labels":{"id":"l1"}},{"labels":{"name":"no id"}}])"), "id"},
        {rowWith(R"("knife_labels":[{"labels":{"id":"l1","color":[]}}])"), "color"},
        {rowWith(R"("brand":"x","brand":5)"), "brand"},
        // Several faults: the one the record reads first; the first refused row.
        {rowWith(R"("updated_at":1,"brand":5,"user_id":3)"), "user_id"},
        {R"([{"id":"k1","user_id":"u1","notes":2},{"id":3,"user_id":"u1"}])", "notes"},
        // Numbers out of range.
        {rowWith(R"("year_of_make":1e20)"), "year_of_make"},
        {rowWith(R"("inventory_no":9223372036854775808)"), "inventory_no"},
        {rowWith(R"("quantity":-99999999999999999999)"), "quantity"},
        {rowWith(R"("rating_price":18446744073709551615)"), "rating_price"},
        {rowWith(R"("weight_g":1e400)"), ""},
        {rowWith(R"("unknown":[-1e400])"), ""},
        {"[" + std::string(401, '9') + "]", ""},
        // Truncated or broken text, also after a refused row.
        {"", ""},
        {"[", ""},
        {R"([{"id":"k1","user_id":"u1")", ""},
        {R"([{"id":"k1","user_id":"u1","notes":"abc)", ""},
        {R"([{"id":"k1","user_id":"u1"},)", ""},
        {R"([{"id":7,"user_id":"u1"},{"id":)", ""},
        {R"([{"id":"k1","user_id":"u1"}] x)", ""},
        {R"([{"id":"k1","user_id":"u1"}][])", ""},
        {R"([1,])", ""},
        {R"([{"id":"k1","user_id":"u1","has_box":tru}])", ""},
        {R"([{"id":"k1","user_id":"u1","unknown":nul}])", ""},
        {R"([{"id":"k1","user_id":"u1","unknown":01}])", ""},
        {"[{\"id\":\"k1\",\"user_id\":\"u1\",\"notes\":\"\xff\xfe\"}]", ""},
        {R"([{"id":"k1","user_id":"u1","notes":"\x"}])", ""},
        // Deep nesting in a document that is not a list.
        {"{\"id\":\"k1\",\"specs\":" + nested(64) + "}", ""},
        {nested(1) + "{\"a\":" + nested(11000) + "}", ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text.substr(0, 80));
        std::optional<JsonFormatError> single;
        try {
            (void)readKnifeRows(r.text);
        } catch (const JsonFormatError& e) {
            single = e;
        }
        ASSERT_TRUE(single.has_value()) << "accepted";
        EXPECT_EQ(single->member(), r.member) << single->what();
        try {
            (void)readInPaddedBuffer(r.text);
            ADD_FAILURE() << "accepted in place";
        } catch (const JsonFormatError& e) {
            EXPECT_STREQ(e.what(), single->what());
        }
        if (r.member.empty()) {
            EXPECT_EQ(std::string(single->what()).rfind("not valid JSON", 0), 0u) << single->what();
        }
        try {
            (void)documentKnives(r.text);
            ADD_FAILURE() << "the document path accepted it";
        } catch (const JsonFormatError& e) {
            EXPECT_EQ(e.member(), r.member);
            if (!r.member.empty()) {
                EXPECT_STREQ(e.what(), single->what());
            }
        }
    }
}

// One row that nobody can read never takes its list with it: it is left out and named by its id.
TEST(RecordReader, LeavesOutRowsNestedPastTheirLimitAndNamesThem) {
    const auto row = [](const char* id, const std::string& more = "") {
        return std::string("{\"id\":\"") + id + "\",\"user_id\":\"u1\"" + more + "}";
    };
    const std::string tooDeep = nested(kMaxJsonRowDepth);
    struct Case {
        const char* what;
        std::string text;
        std::vector<QString> kept;
        std::vector<std::pair<std::size_t, std::optional<std::string>>> skipped;
    };
    const Case cases[] = {
        {"deep specs between two rows",
         "[" + row("k1") + "," + row("deep", ",\"specs\":" + tooDeep) + "," + row("k3") + "]",
         {QStringLiteral("k1"), QStringLiteral("k3")},
         {{1, "deep"}}},
        {"an ignored member 11000 deep",
         "[" + row("u", ",\"unknown\":" + nested(11000)) + "," + row("k2") + "]",
         {QStringLiteral("k2")},
         {{0, "u"}}},
        {"in the label join",
         "[" + row("j", ",\"knife_labels\":[{\"labels\":{\"id\":\"l\",\"x\":" + tooDeep + "}}]") + "]",
         {},
         {{0, "j"}}},
        {"past the rows whose ids are compared",
         longList(10).substr(0, longList(10).size() - 1) + "," + row("deep", ",\"specs\":" + tooDeep) + "]",
         {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"),
          QStringLiteral("k4"), QStringLiteral("k5"), QStringLiteral("k6"), QStringLiteral("k7"),
          QStringLiteral("k8"), QStringLiteral("k9")},
         {{10, "deep"}}},
        {"elements that are not objects",
         "[" + nested(64) + ",1," + row("k1") + "," + nested(kMaxJsonRowDepth + 1) + "," +
             nested(kMaxJsonRowDepth) + "]",
         {QStringLiteral("k1")},
         {{0, std::nullopt}, {3, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SkippedJsonRow> skipped;
        const std::vector<Knife> read = readKnifeRows(c.text, &skipped);
        std::vector<QString> ids;
        for (const Knife& k : read)
            ids.push_back(k.id);
        EXPECT_EQ(ids, c.kept);
        ASSERT_EQ(skipped.size(), c.skipped.size());
        std::vector<SkippedJsonRow> documentSkipped;
        EXPECT_EQ(read, documentKnives(c.text, &documentSkipped));
        ASSERT_EQ(documentSkipped.size(), skipped.size());
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].index, c.skipped[i].first) << i;
            EXPECT_EQ(skipped[i].id, c.skipped[i].second) << i;
            EXPECT_EQ(skipped[i].index, documentSkipped[i].index) << i;
            EXPECT_EQ(skipped[i].reason, documentSkipped[i].reason) << i;
        }
        EXPECT_EQ(readKnifeRows(c.text).size(), c.kept.size())
            << "without a report the rows are left out too";
    }

    // An id after the deep part is not read; the row is still left out.
    std::vector<SkippedJsonRow> skipped;
    EXPECT_TRUE(
        readKnifeRows("[{\"specs\":" + tooDeep + ",\"id\":\"late\",\"user_id\":\"u1\"}]", &skipped).empty());
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id, std::nullopt);
    // Broken text after a row left out, and a refused row beside one, still refuse the list.
    EXPECT_THROW((void)readKnifeRows("[" + row("d", ",\"specs\":" + tooDeep) + ",{\"id\":}]"),
                 JsonFormatError);
    try {
        (void)readKnifeRows("[" + row("d", ",\"specs\":" + tooDeep) + ",{\"id\":7,\"user_id\":\"u1\"}]");
        ADD_FAILURE() << "accepted";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(e.member(), "id");
    }
    // Label and photo rows the same way.
    skipped.clear();
    const auto labels =
        readKnifeLabelRows("[{\"id\":\"l1\",\"x\":" + tooDeep + "},{\"id\":\"l2\"}]", &skipped);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].id, QStringLiteral("l2"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id, "l1");
    skipped.clear();
    const auto photos = readKnifePhotoRows("[{\"id\":\"p1\",\"storage_path\":\"a\",\"x\":" + tooDeep +
                                               "},{\"id\":\"p2\",\"storage_path\":\"b\"}]",
                                           &skipped);
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0].id, QStringLiteral("p2"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id, "p1");
}

// A specs object of many members reads whole, in order, with a repeated key folded as a parsed
// document folds it.
TEST(RecordReader, ReadsSpecsOfManyKeysAsTheParsedDocument) {
    std::string specs = "{";
    for (int i = 0; i < 20'000; ++i)
        specs +=
            "\"s" + std::to_string((i * 7919) % 20'000) + "\":" + std::to_string(i) + (i % 2 ? ".0," : ",");
    specs += "\"s0\":\"last\"}";
    const std::string text = "[{\"id\":\"k1\",\"user_id\":\"u1\",\"specs\":" + specs + "}]";
    const std::vector<Knife> read = readKnifeRows(text);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].specs.size(), 20'000u);
    EXPECT_EQ(read[0].specs.at("s0"), "last");
    EXPECT_EQ(dumpJsonText(read[0].specs), dumpJsonText(parseJson(std::string_view(specs))));
}

TEST(RecordReader, OneRowDocumentsAndLabelRowsReadAsTheirRecords) {
    EXPECT_EQ(readKnifeRow(R"({"id":"k1","user_id":"u1","brand":"A"})").brand, QStringLiteral("A"));
    for (const char* text : {"[]", "5", "null"}) {
        try {
            (void)readKnifeRow(text);
            ADD_FAILURE() << text;
        } catch (const JsonFormatError& e) {
            EXPECT_EQ(e.member(), "id");
            EXPECT_THROW(
                {
                    try {
                        (void)Knife::fromJson(parseJson(std::string_view(text)));
                    } catch (const JsonFormatError& old) {
                        EXPECT_STREQ(e.what(), old.what());
                        throw;
                    }
                },
                JsonFormatError);
        }
    }
    EXPECT_THROW((void)readKnifeRow(R"({"id":"k1","user_id":"u1"} {})"), JsonFormatError);

    const std::string labels =
        R"([{"id":"l1"},3,{"id":"l2","name":"Users","color":"sky","extra":[1]},{"id":"l3","name":null,"color":null}])";
    EXPECT_EQ(readKnifeLabelRows(labels), documentLabels(labels));
    for (const char* text : {R"([{"name":"x"}])", R"([{"id":1}])", R"([{"id":"l1","name":2}])"}) {
        EXPECT_THROW((void)documentLabels(text), JsonFormatError) << text;
        EXPECT_THROW((void)readKnifeLabelRows(text), JsonFormatError) << text;
    }
}

// Whole documents read to the same values as parseJson gives (member order, repeated keys, whole
// and real numbers, escapes, many-keyed objects), and are refused where it refuses them.
TEST(RecordReader, WholeDocumentsReadAsTheParsedDocument) {
    std::string manyKeys = "{";
    for (int i = 0; i < 20; ++i)
        manyKeys += "\"k" + std::to_string(i % 13) + "\":" + std::to_string(i) + ",";
    manyKeys += "\"last\":[{\"b\":1,\"a\":2,\"b\":3.0}]}";
    const std::string accepted[] = {
        R"({"items":[{"knife_id":"k1","ask_price":3.0,"view_count":3,"n":-4,"big":18446744073709551615}],"wants":null})",
        R"({"z":1,"a":{"y":[1,2.5,"x",true,false,null,{}],"b":[]}})",
        R"({"a":1,"b":2,"a":3})",
        R"(["\u00e9t\u00e9 \"quoted\" \\ \n", "café", 1e2, -0.5])",
        manyKeys,
        nested(64),
        "  {}  ",
        "3",
        R"("text")",
        "null",
    };
    for (const std::string& text : accepted) {
        SCOPED_TRACE(text.substr(0, 80));
        const Json read = readJsonDocument(text);
        EXPECT_EQ(dumpJsonText(read), dumpJsonText(parseJson(text)));
        EXPECT_EQ(read, parseJson(text));
    }
    const std::string refused[] = {
        "",
        "{",
        "[1,]",
        "{} x",
        "{}{}",
        R"({"a":1e400})",
        R"({"a":01})",
        "{\"a\":\"\xff\"}",
        R"({"a":"\x"})",
        nested(65),
        R"({"a":tru})",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_THROW((void)parseJson(text), JsonFormatError);
        EXPECT_THROW((void)readJsonDocument(text), JsonFormatError);
    }
}

std::u16string_view terminated(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// The texts of a record of a long list share their storage as read, but each stands on its own:
// kept past its record, changed, or read as terminated text, it holds only itself.
TEST(RecordReader, TextsOfALongListStandAlone) {
    std::vector<Knife> read = readKnifeRows(longList(14));
    QString id = read[12].id;
    QString model = read[12].model;
    const QString serial = *read[12].serialNumber;
    Knife copy = read[12];
    read.clear();
    id += QStringLiteral("-x");
    model.prepend(QStringLiteral("y-"));
    EXPECT_EQ(id, QStringLiteral("k12-x"));
    EXPECT_EQ(model, QStringLiteral("y-M12"));
    EXPECT_EQ(terminated(serial), u"S12");
    copy.serialNumber->append(u'!');
    EXPECT_EQ(copy.id, QStringLiteral("k12"));
    EXPECT_EQ(copy.model, QStringLiteral("M12"));
    EXPECT_EQ(copy.serialNumber, QStringLiteral("S12!"));
    EXPECT_EQ(terminated(*copy.sourceUrl), u"https://x/12");
    EXPECT_EQ(serial, QStringLiteral("S12"));
}

TEST(RecordReader, PatchesLayMembersOverARecordAsOverItsRow) {
    const Json row = parseJson(std::string_view(
        R"({"id":"k1","user_id":"u1","brand":"A","quantity":3,"tags":["x"],"specs":{"a":1},"opener":["f"]})"));
    const Json patches[] = {
        Json::object(),
        parseJson(std::string_view(R"({"brand":"B","quantity":null,"tags":[],"notes":"n"})")),
        parseJson(std::string_view(R"({"specs":{"b":2.0},"opener":null,"purchase_currency":null,"x":1})")),
        parseJson(std::string_view(R"({"category":"Watch","weight_g":12,"is_favorite":true})")),
    };
    for (const Json& patch : patches) {
        SCOPED_TRACE(patch.dump());
        Json merged = row;
        for (const auto& [key, value] : patch.items())
            merged[key] = value;
        Knife knife = Knife::fromJson(row);
        applyKnifeMembers(knife, patch);
        EXPECT_EQ(knife, Knife::fromJson(merged));
    }
    Knife knife = Knife::fromJson(row);
    const Knife before = knife;
    EXPECT_THROW(applyKnifeMembers(knife, parseJson(std::string_view(R"({"brand":"C","quantity":"2"})"))),
                 JsonFormatError);
    EXPECT_EQ(knife, before) << "a refused patch changes nothing";
    applyKnifeMembers(knife, Json::array({1}));
    EXPECT_EQ(knife, before);
}

TEST(RecordReader, ReadsOnAWorkerAndHandsBackRecordsOrTheRefusal) {
    const std::vector<Knife> knives = test::runTask(
        readKnifeRowsOnWorker(QByteArray(R"([{"id":"k1","user_id":"u1"},{"id":"k2","user_id":"u1"}])")));
    ASSERT_EQ(knives.size(), 2u);
    EXPECT_EQ(knives[1].id, QStringLiteral("k2"));
    try {
        (void)test::runTask(readKnifeRowsOnWorker(QByteArray(R"([{"id":"k1","user_id":2}])")));
        ADD_FAILURE() << "accepted";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(e.member(), "user_id");
    }
}

} // namespace
} // namespace dadav
