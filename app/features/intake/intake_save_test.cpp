// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_save.h"

#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the save rules one by one on hand-made entries, payloads and errors, without a queue or a
// backend. This helper builds a ready entry from draft JSON and an optional price; the matching
// test then adds the save fields itself. Payloads are compared as dumped text where key order
// matters, and the numeric and error rules run through tables whose rows are named by a trace.
IntakeEntry withDraft(const char* draft, std::optional<double> price = std::nullopt) {
    IntakeEntry e;
    e.id = u"e1"_s;
    e.status = IntakeStatus::ready;
    e.draft = Json::parse(draft);
    e.purchasePrice = price;
    return e;
}

TEST(IntakeSave, InsertPayloadTakesTheDraftColumnsInOrderWithoutBlanks) {
    // The draft lists its keys out of column order and mixes in each kind of blank: spaces, null,
    // an empty list and an empty object. "specs" and "steel_extra" are not insert columns, so they
    // are dropped whatever they hold.
    const IntakeEntry e = withDraft(
        R"({"notes":"n","model":"M","brand":"B","variant":"  ","blade_steel":null,"opener":[],"specs":{},
            "weight_g":0,"steel_extra":"x","cover_image_url":"https://img/1.jpg","pocket_clip":{}})",
        12.5);
    // Comparing text also checks the order. The weight of 0 survives, and "category" comes near
    // the end because it was added as a default after the draft's columns.
    EXPECT_EQ(dumpJsonText(intakeInsertPayload(e)),
              R"({"brand":"B","model":"M","weight_g":0,"cover_image_url":"https://img/1.jpg","notes":"n",)"
              R"("category":"knife","purchase_price":12.5})");
    // A category from the draft keeps its place at the front, and without a typed price there is
    // no "purchase_price" key at all.
    EXPECT_EQ(dumpJsonText(intakeInsertPayload(withDraft(R"({"category":"flashlight","brand":"B"})"))),
              R"({"category":"flashlight","brand":"B"})");
}

TEST(IntakeSave, TheItemTakesThePayloadStrictly) {
    const Knife k = knifeFromIntakePayload(Json::parse(
        R"({"category":"Flashlight","brand":"B","model":"M","opener":["thumb stud","flipper"],"weight_g":90})"));
    EXPECT_EQ(k.category, u"flashlight"_s);
    // An absent steel gives an empty text, not an error.
    EXPECT_EQ(k.bladeSteel, QString());
    EXPECT_EQ(k.opener, u"thumb stud, flipper"_s);
    EXPECT_EQ(k.weightG, 90);
    // The payload has neither currency nor id: the first keeps the default of Knife, the second
    // stays empty.
    EXPECT_EQ(k.purchaseCurrency, u"USD"_s);
    EXPECT_TRUE(k.id.isEmpty());
    // One value of the wrong type per row. The text "90" is not read as a number, and a list is
    // accepted for the opener but not for the notes.
    for (const char* bad :
         {R"({"brand":5})", R"({"weight_g":"90"})", R"({"notes":["a"]})", R"({"opener":3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)knifeFromIntakePayload(Json::parse(bad)), JsonFormatError);
    }
}

TEST(IntakeSave, NumbersAreBoundedAndRoundedToCents) {
    // Rows sit at a limit and just past it: a price of 9999999999.99 passes, while one cent more
    // is refused. The negative weight shows that the limit counts the magnitude, and 3.999 shows a
    // value that rounds up.
    const struct {
        const char* key;
        double value;
        std::optional<double> kept; // none: refused
    } cases[] = {
        {"purchase_price", 12.3456, 12.35},
        {"purchase_price", 9999999999.99, 9999999999.99},
        {"purchase_price", 10000000000.0, std::nullopt},
        {"weight_g", 12000, std::nullopt},
        {"weight_g", -9999.99, -9999.99},
        {"blade_length_mm", 999.99, 999.99},
        {"blade_length_mm", 1000, std::nullopt},
        {"blade_thickness_mm", std::numeric_limits<double>::infinity(), std::nullopt},
        {"blade_thickness_mm", 3.999, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        Json map = Json::object();
        map[c.key] = c.value;
        // A key without a limit, to show that its presence does not disturb the check.
        map["brand"] = "B";
        if (c.kept) {
            EXPECT_DOUBLE_EQ(boundIntakeWriteMap(map)[c.key].get<double>(), *c.kept);
        } else {
            // Caught by hand and not with EXPECT_THROW, because the message has to name the
            // offending key.
            try {
                (void)boundIntakeWriteMap(map);
                ADD_FAILURE() << "no error";
            } catch (const StateError& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()),
                          u"Correct "_s + QLatin1String(c.key) + u" in the item editor before saving."_s);
            }
        }
    }
}

TEST(IntakeSave, ASavedItemMatchesOnlyWithItsIdOwnerAndSavedFields) {
    IntakeEntry e = withDraft(R"({"brand":"B","model":"M"})");
    e.knifeId = u"k1"_s;
    e.saveOwnerId = u"u1"_s;
    // The weight is an integer here and a double in the item, and the notes are null: the first
    // must compare equal as a number, the second must not be compared.
    e.savePayload = Json::parse(R"({"brand":"B","model":"M","weight_g":12,"notes":null})");
    e.saveFields = QStringList{u"brand"_s, u"model"_s, u"weight_g"_s, u"notes"_s};
    Knife k;
    k.id = u"k1"_s;
    k.userId = u"u1"_s;
    k.brand = u"B"_s;
    k.model = u"M"_s;
    k.weightG = 12.0;
    k.notes = u"edited elsewhere, but not a saved value"_s;
    EXPECT_TRUE(intakeSavedItemMatches(e, k));

    // Each variation starts again from the matching item, so one difference alone has to break the
    // match.
    Knife other = k;
    other.model = u"M2"_s;
    EXPECT_FALSE(intakeSavedItemMatches(e, other));
    other = k;
    other.weightG = 12.5;
    EXPECT_FALSE(intakeSavedItemMatches(e, other));
    other = k;
    other.userId = u"u2"_s;
    EXPECT_FALSE(intakeSavedItemMatches(e, other));
    other = k;
    other.id = u"k2"_s;
    EXPECT_FALSE(intakeSavedItemMatches(e, other));

    // Without a list of fields every key of the payload counts.
    e.saveFields.reset();
    EXPECT_TRUE(intakeSavedItemMatches(e, k));
    other = k;
    // An item without the weight has nothing to set against the saved 12, which counts as a
    // mismatch and not as a field to skip.
    other.weightG.reset();
    EXPECT_FALSE(intakeSavedItemMatches(e, other));
}

TEST(IntakeSave, OnlyAPermanentTableRefusalProvesNothingWasStored) {
    // The false rows fail at different steps. 23505 is excluded by name, 40001 and the other
    // five-character codes are not permanent, PGRST116 and 2351a do not have the form of an
    // SQLSTATE, and the last two rows are another error type and no error.
    const struct {
        std::exception_ptr error;
        bool definitive;
    } cases[] = {
        {std::make_exception_ptr(PostgrestException(u"check"_s, u"23514"_s)), true},
        {std::make_exception_ptr(PostgrestException(u"dup"_s, u"23505"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"serial"_s, u"40001"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"deadlock"_s, u"40P01"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"conn"_s, u"08006"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"resources"_s, u"53100"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"shutdown"_s, u"57P01"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"rest"_s, u"PGRST116"_s)), false},
        {std::make_exception_ptr(PostgrestException(u"lower"_s, u"2351a"_s)), false},
        {std::make_exception_ptr(StateError(u"other"_s)), false},
        {nullptr, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The row number identifies a failing case, since an exception_ptr has no readable form to
        // print.
        SCOPED_TRACE(i);
        EXPECT_EQ(isDefinitiveSaveRejection(cases[i].error), cases[i].definitive);
    }
}

} // namespace
} // namespace dadav
