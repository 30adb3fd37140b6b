// SPDX-License-Identifier: GPL-3.0-or-later
// The field table and the pure steps between catalogue rows, form values, save bodies and user text.
#include "features/catalog/reference_fields.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the reference functions on plain values, with no window or network: the field table first,
// then URL and opener parsing, display text, drafts, save bodies, error text and validation. Tests
// with many inputs walk a table of cases and attach the case's name or input to the failure text
// where it helps to find it. valuesWith gives referencePayload a complete form: it enters each
// table key with an empty text, then puts the given texts over those, so a test names just the
// fields it cares about.
ReferenceValues valuesWith(std::initializer_list<std::pair<QString, QString>> set) {
    ReferenceValues values;
    for (const ReferenceField& f : referenceFields())
        values.insert(f.key, QString());
    // QHash::insert replaces the value of a key that is already there, so this loop has to come
    // second; the other way round the blanks would wipe the given texts.
    for (const auto& [key, text] : set)
        values.insert(key, text);
    return values;
}

TEST(ReferenceFieldsTest, TheTableHoldsTwentyEightFieldsInFiveGroups) {
    // ASSERT rather than EXPECT, because the next line indexes section 3 and must not run on a
    // shorter table.
    ASSERT_EQ(referenceSections().size(), 5u);
    EXPECT_EQ(referenceSections()[3].caption, u"Action & hardware"_s);
    // Also an ASSERT: front() and back() below are undefined on an empty vector.
    ASSERT_EQ(referenceFields().size(), 28u);
    EXPECT_EQ(referenceFields().front().key, u"brand"_s);
    EXPECT_EQ(referenceFields().back().key, u"image_url"_s);
    // Key and label differ here, which shows that the label comes from the table and is not
    // derived from the key.
    EXPECT_EQ(referenceLabel(u"scale_color"_s), u"Handle color"_s);
    EXPECT_EQ(referenceNumericFields().size(), 5);
}

TEST(ReferenceFieldsTest, ReferenceUrlsAreHttpOrHttpsWithAHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://maker.example/p/1", true}, {"HTTP://maker.example", true},
        {"ftp://maker.example/x", false},    {"https://", false},
        {"maker.example/p", false},          {"", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isReferenceUrl(QString::fromUtf8(text)), expected) << text;
}

TEST(ReferenceFieldsTest, OpenersAreTrimmedDistinctAndInFirstSeenOrder) {
    struct Case {
        Json value;
        std::optional<QStringList> expected;
    };
    // The first text splits at its commas into five pieces: the blank one and the second "thumb
    // stud" go, while "Flipper" stays beside "flipper" because repeats are compared with letter
    // case. In a list, the 3 and the null are skipped rather than turned into text. An empty text
    // gives none, not an empty list.
    const Case cases[] = {
        {Json(" thumb stud , ,flipper,thumb stud,Flipper "),
         QStringList{u"thumb stud"_s, u"flipper"_s, u"Flipper"_s}},
        {Json(""), std::nullopt},
        {Json::parse(R"([" front flipper ", 3, null, "front flipper", "nail nick"])"),
         QStringList{u"front flipper"_s, u"nail nick"_s}},
        {Json(4), std::nullopt},
        {Json(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referenceOpeners(c.value), c.expected) << c.value.dump();
}

TEST(ReferenceFieldsTest, DisplayTextJoinsListsAndReadsUnderscoresAsBlanks) {
    // Underscores are replaced inside list items as well as in single texts, and numbers keep
    // their short form: 88.9 gains no digits and 3 gets no decimal point.
    const std::pair<Json, QString> cases[] = {
        {Json::parse(R"(["frame_lock", "liner_lock"])"), u"frame lock, liner lock"_s},
        {Json(), u""_s},
        {Json(88.9), u"88.9"_s},
        {Json(3), u"3"_s},
        {Json("drop_point"), u"drop point"_s},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(referenceText(value), expected) << value.dump();
}

TEST(ReferenceFieldsTest, DraftTakesTheDraftThenItsSpecsThenTheRowWithPhotoAndSourceFallbacks) {
    struct Case {
        const char* name;
        const char* row;
        std::vector<std::pair<const char*, Json>> expected;
    };
    // Each case lists just the keys it is about. For ordinary fields a null counts as missing, so
    // variant falls from the null draft value to "Spec" before the row's "Row" is tried. The photo
    // has its own order: the row's image_url comes first, then the draft's cover, then the draft's
    // image. For the source, the ftp entry, the bare string and the address without a host are
    // passed over, so the fourth entry is taken and the fifth is not needed.
    const Case cases[] = {
        {"draft over row, steel from specs",
         R"({"brand":"Row","model":"RowModel","draft":{"brand":"Draft","specs":{"blade_steel":"M390","brand":"Spec"}}})",
         {{"brand", "Draft"}, {"model", "RowModel"}, {"blade_steel", "M390"}}},
        {"a null draft value falls through",
         R"({"variant":"Row","draft":{"variant":null,"specs":{"variant":"Spec"}}})",
         {{"variant", "Spec"}}},
        {"photo: the row's first",
         R"({"image_url":"https://r/1.jpg","draft":{"cover_image_url":"https://d/c.jpg"}})",
         {{"image_url", "https://r/1.jpg"}}},
        {"photo: the draft's cover next",
         R"({"draft":{"cover_image_url":"https://d/c.jpg","image_url":"https://d/i.jpg"}})",
         {{"image_url", "https://d/c.jpg"}}},
        {"photo: the draft's image last",
         R"({"draft":{"image_url":"https://d/i.jpg"}})",
         {{"image_url", "https://d/i.jpg"}}},
        {"source: first passing entry",
         R"({"sources":[{"url":"ftp://x/y"},"https://bare.example",{"url":"https://"},{"url":"https://maker.example/p"},{"url":"https://later.example"}]})",
         {{"source_url", "https://maker.example/p"}}},
        {"source: the field wins over sources",
         R"({"source_url":"https://own.example","sources":[{"url":"https://maker.example/p"}]})",
         {{"source_url", "https://own.example"}}},
        {"openers become a list",
         R"({"opener":"flipper, thumb stud,flipper"})",
         {{"opener", Json::parse(R"(["flipper","thumb stud"])")}}},
        {"no openers", R"({"opener":" , "})", {{"opener", Json()}}},
        {"a row that is no object", R"(null)", {{"brand", Json()}, {"image_url", Json()}}},
    };
    for (const Case& c : cases) {
        const Json flat = referenceDraft(Json::parse(c.row));
        // The map has all 28 keys even for a row that is null; fields without a value are present
        // as null.
        EXPECT_EQ(flat.size(), 28u) << c.name;
        // operator[] on a const Json cannot add a missing key and requires that it exists, so the
        // expected keys must be keys of the field table.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(flat[key], value) << c.name << ": " << key;
    }
}

TEST(ReferenceFieldsTest, PayloadSendsEveryFieldInOrderWithItsIdAndVersionRules) {
    struct Case {
        const char* name;
        std::optional<QString> id;
        std::optional<QString> lastSeen;
        bool hasId;
        bool hasLastSeen;
    };
    // last_seen goes out only together with an id: the new entry with version "v1" sends neither
    // of the two.
    const Case cases[] = {
        {"new", std::nullopt, std::nullopt, false, false},
        {"new with a stray version", std::nullopt, u"v1"_s, false, false},
        {"stored without a version", u"7"_s, std::nullopt, true, false},
        {"stored with its version", u"7"_s, u"2026-12-01T10:00:00.123456Z"_s, true, true},
    };
    // Each text tries one conversion: outer blanks, a whole number, a decimal with a trailing
    // zero, nothing but blanks, and an opener repeated with different spacing.
    const ReferenceValues values = valuesWith({{u"brand"_s, u" Maker "_s},
                                               {u"msrp_usd"_s, u"250"_s},
                                               {u"blade_length_mm"_s, u"88.90"_s},
                                               {u"weight_g"_s, u"  "_s},
                                               {u"opener"_s, u"flipper, flipper ,thumb stud"_s}});
    for (const Case& c : cases) {
        const Json body = referencePayload(values, c.id, c.lastSeen);
        EXPECT_EQ(body.contains("id"), c.hasId) << c.name;
        EXPECT_EQ(body.contains("last_seen"), c.hasLastSeen) << c.name;
        std::vector<std::string> keys;
        // The two keys that are no table fields are left out, so what remains can be compared with
        // referenceFields position by position.
        for (const auto& item : body.items())
            if (item.key() != "id" && item.key() != "last_seen")
                keys.push_back(item.key());
        // Stops before the loop, which uses the same index on both lists.
        ASSERT_EQ(keys.size(), 28u) << c.name;
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(keys[i], referenceFields()[i].key.toStdString()) << c.name;
    }
    const Json body = referencePayload(values, u"7"_s, u"v1"_s);
    // Holds only while Json keeps insertion order; a map sorted by key would put "blade_length_mm"
    // ahead of "id".
    EXPECT_EQ(body.begin().key(), "id");
    EXPECT_EQ(body["brand"], "Maker");
    EXPECT_TRUE(body["model"].is_null()) << "an emptied field is sent as null";
    // The number type follows the text: "250" becomes an integer and "88.90" a floating-point
    // 88.9.
    EXPECT_TRUE(body["msrp_usd"].is_number_integer());
    EXPECT_EQ(body["msrp_usd"], 250);
    EXPECT_TRUE(body["blade_length_mm"].is_number_float());
    EXPECT_DOUBLE_EQ(body["blade_length_mm"].get<double>(), 88.9);
    EXPECT_TRUE(body["weight_g"].is_null());
    EXPECT_EQ(body["opener"], Json::parse(R"(["flipper","thumb stud"])"));
    // A form without openers sends null, the same as other empty fields, and not an empty list.
    EXPECT_TRUE(referencePayload(valuesWith({}), {}, {})["opener"].is_null());
    // Text that is no number must throw, since sending null would look like a field the user
    // emptied. The cast to void is needed because the result is marked nodiscard.
    EXPECT_THROW((void)referencePayload(valuesWith({{u"weight_g"_s, u"heavy"_s}}), {}, {}), FormatError);
}

TEST(ReferenceFieldsTest, ErrorTextPrefersTheBodysMessageThenItsErrorThenTheExceptions) {
    // Status and own message stay fixed, so differences between the API cases come from the body
    // alone.
    const auto api = [](std::optional<Json> body) {
        return std::make_exception_ptr(ApiException(409, u"conflict"_s, u"Own message"_s, std::move(body)));
    };
    // A null message counts as absent, which lets "duplicate" through in the second case. The last
    // two failures are not API errors, and their own texts are replaced by the general sentence.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {api(Json::parse(R"({"message":"Already there","error":"duplicate"})")), u"Already there"_s},
        {api(Json::parse(R"({"message":null,"error":"duplicate"})")), u"duplicate"_s},
        {api(Json::parse(R"({"other":1})")), u"Own message"_s},
        {api(std::nullopt), u"Own message"_s},
        {std::make_exception_ptr(JsonFormatError("row", "must be an object")), kReferenceUnreachable},
        {std::make_exception_ptr(StateError("Admin access required")), kReferenceUnreachable},
    };
    for (const auto& [failure, expected] : cases)
        EXPECT_EQ(referenceError(failure), expected);
}

TEST(ReferenceFieldsTest, ValidationChecksEachFieldAgainstItsLimit) {
    // The fixed part is 22 characters, so the whole is 2052 long; cut to 2048 it passes further
    // down.
    const QString longUrl = u"https://maker.example/"_s + QString(2030, u'a');
    QStringList twentyOne;
    for (int i = 0; i < 21; ++i)
        twentyOne << u"method %1"_s.arg(i);
    const QString priceMessage = u"Enter a valid price, zero or greater"_s;
    const QString lengthMessage = u"Enter a positive value (maximum 999.99)"_s;
    const QString weightMessage = u"Enter a positive value (maximum 9999.99)"_s;
    const QString urlMessage = u"Use an http or https URL"_s;
    const QString openerMessage = u"Use up to 20 opening methods"_s;
    const std::tuple<QString, QString, std::optional<QString>> cases[] = {
        {u"brand"_s, u"  "_s, u"Required"_s},
        {u"model"_s, u""_s, u"Required"_s},
        {u"variant"_s, u""_s, std::nullopt},
        {u"msrp_usd"_s, u"0"_s, std::nullopt},
        {u"msrp_usd"_s, u"9999999999.99"_s, std::nullopt},
        {u"msrp_usd"_s, u"10000000000"_s, priceMessage},
        {u"msrp_usd"_s, u"-1"_s, priceMessage},
        {u"msrp_usd"_s, u"cheap"_s, priceMessage},
        {u"blade_length_mm"_s, u"0"_s, lengthMessage},
        {u"blade_length_mm"_s, u"999.99"_s, std::nullopt},
        {u"blade_thickness_mm"_s, u"1000"_s, lengthMessage},
        {u"handle_length_mm"_s, u"inf"_s, lengthMessage},
        {u"weight_g"_s, u"10000"_s, weightMessage},
        {u"weight_g"_s, u"9999.99"_s, std::nullopt},
        {u"source_url"_s, u"ftp://maker.example/p"_s, urlMessage},
        {u"image_url"_s, longUrl, urlMessage},
        {u"image_url"_s, longUrl.left(2048), std::nullopt},
        {u"opener"_s, twentyOne.join(u','), openerMessage},
        {u"opener"_s, (twentyOne.mid(0, 20) + QStringList{u"method 1"_s}).join(u','), std::nullopt},
        {u"opener"_s, QString(101, u'x'), openerMessage},
        {u"brand"_s, QString(121, u'b'), u"Use at most 120 characters"_s},
        {u"brand"_s, QString(120, u'b'), std::nullopt},
        {u"upc"_s, QString(41, u'1'), u"Use at most 40 characters"_s},
        {u"model"_s, QString(301, u'm'), u"Use at most 300 characters"_s},
        {u"blade_steel"_s, QString(300, u's'), std::nullopt},
    };
    for (const auto& [key, text, expected] : cases)
        EXPECT_EQ(referenceValidation(key, text), expected)
            << key.toStdString() << " " << text.left(30).toStdString();
}

} // namespace
} // namespace dadav
