// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison's records, the visibility flags and what the screens show of them.
#include "features/compare/compare_records.h"
#include "features/compare/compare_view.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the comparison records, the visibility flags, the view texts and the preferences editor
// with JSON built in the tests, so no backend is needed. Two fixed members and a fixed instant
// keep the results independent of the real clock. The first member is the initiator in every row
// made by the helper, and the same row is read from both sides to show that scores, ideas and
// headings follow the viewer.
const QString kMe = u"11111111-1111-4111-8111-111111111111"_s;
const QString kFriend = u"22222222-2222-4222-8222-222222222222"_s;
// The expiry cases lie on either side of this instant: 2 May is still ahead, 30 April has passed.
const Timestamp kNow = Timestamp::parse(std::string_view("2026-05-01T12:00:00Z"));

// Starts from a valid row and lets extra add or overwrite columns, so a case states only what it
// is about.
Comparison comparison(Json extra = Json::object()) {
    Json row{{"id", "c1"}, {"initiator_id", kMe.toStdString()}, {"partner_id", kFriend.toStdString()}};
    for (const auto& [key, value] : extra.items())
        row[key] = value;
    return Comparison(row);
}

TEST(ComparisonRecord, StatusAndExpiry) {
    // Status, expiry and stage are expected separately because they can disagree within one row.
    // The active row past its expiry keeps its status but is not active and has stage Idle, while
    // the pending row past its expiry is expired and yet stays Pending.
    struct Case {
        const char* name;
        Json row;
        QString status;
        bool pending;
        bool active;
        bool expired;
        CompareStage stage;
    };
    const Case cases[] = {
        {"no status", Json::object(), u"pending"_s, true, false, false, CompareStage::Pending},
        {"null status", Json{{"status", nullptr}}, u"pending"_s, true, false, false, CompareStage::Pending},
        {"active, no expiry", Json{{"status", "active"}}, u"active"_s, false, true, false,
         CompareStage::Active},
        {"active, future", Json{{"status", "active"}, {"expires_at", "2026-05-02T00:00:00+00:00"}},
         u"active"_s, false, true, false, CompareStage::Active},
        {"active, past", Json{{"status", "active"}, {"expires_at", "2026-04-30T00:00:00.123456+00:00"}},
         u"active"_s, false, false, true, CompareStage::Idle},
        {"active, unreadable", Json{{"status", "active"}, {"expires_at", "soon"}}, u"active"_s, false, true,
         false, CompareStage::Active},
        {"pending, past", Json{{"status", "pending"}, {"expires_at", "2026-04-01T00:00:00Z"}}, u"pending"_s,
         true, false, true, CompareStage::Pending},
        {"declined", Json{{"status", "declined"}}, u"declined"_s, false, false, false, CompareStage::Idle},
        {"ended", Json{{"status", "ended"}}, u"ended"_s, false, false, false, CompareStage::Idle},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, since the expectations below are the same lines for
        // every case.
        SCOPED_TRACE(c.name);
        const Comparison row = comparison(c.row);
        EXPECT_EQ(row.status(), c.status);
        EXPECT_EQ(row.isPending(), c.pending);
        EXPECT_EQ(row.isActive(kNow), c.active);
        EXPECT_EQ(row.expired(kNow), c.expired);
        EXPECT_EQ(compareStageFor(row, kNow), c.stage);
    }
    // No comparison at all leads to the same stage as a declined or ended one.
    EXPECT_EQ(compareStageFor(std::nullopt, kNow), CompareStage::Idle);
    EXPECT_TRUE(comparison().viewerIsInitiator(kMe));
    EXPECT_FALSE(comparison().viewerIsInitiator(kFriend));
    // The row lacks an id, which the constructor refuses.
    EXPECT_THROW(Comparison(Json{{"status", "active"}}), JsonFormatError);
    EXPECT_THROW((void)Comparison(Json::array()), JsonFormatError);
    // Construction succeeds here, as the id is fine; only reading the status throws.
    EXPECT_THROW((void)comparison(Json{{"status", 3}}).status(), JsonFormatError);
}

TEST(ComparisonRecord, AssessmentDefaultsAndWrongKinds) {
    // An empty object is a valid assessment in which every field falls back.
    const ComparisonAssessment empty(Json::object());
    EXPECT_FALSE(empty.winnerId());
    EXPECT_EQ(empty.margin(), u"tied"_s);
    EXPECT_EQ(empty.verdict(), QString());
    EXPECT_EQ(empty.initiatorOverall(), 0);
    EXPECT_EQ(empty.partnerOverall(), 0);
    EXPECT_FALSE(empty.recForInitiator());

    const ComparisonAssessment full(Json{{"winner_id", kFriend.toStdString()},
                                         {"margin", "narrow"},
                                         {"initiator_scores", {{"overall", 7}, {"depth", 5}}},
                                         {"partner_scores", {{"overall", 8.25}}},
                                         {"recommendation_for_partner", "A titanium flipper"}});
    // The whole number 7 in the JSON is read as a double just like 8.25.
    EXPECT_EQ(full.initiatorOverall(), 7.0);
    EXPECT_EQ(full.partnerOverall(), 8.25);
    EXPECT_EQ(full.recForPartner(), u"A titanium flipper"_s);

    // The wrong kind is caught at two depths: here the score map itself is text, and in the next
    // check the map is fine but its overall is text.
    EXPECT_THROW((void)ComparisonAssessment(Json{{"initiator_scores", "high"}}).initiatorOverall(),
                 JsonFormatError);
    EXPECT_THROW((void)ComparisonAssessment(Json{{"partner_scores", {{"overall", "8"}}}}).partnerOverall(),
                 JsonFormatError);
    EXPECT_THROW((void)ComparisonAssessment(Json{{"margin", 2}}).margin(), JsonFormatError);
    // Null is not an empty assessment: the constructor wants an object.
    EXPECT_THROW(ComparisonAssessment(Json(nullptr)), JsonFormatError);
}

TEST(ComparisonRecord, VerdictFromEitherSide) {
    const ComparisonAssessment assessment(Json{{"winner_id", kFriend.toStdString()},
                                               {"initiator_scores", {{"overall", 6.44}}},
                                               {"partner_scores", {{"overall", 8.05}}},
                                               {"recommendation_for_initiator", "More steel variety"},
                                               {"recommendation_for_partner", ""}});
    // I asked (initiator) and lost.
    CompareVerdictView mine = compareVerdictView(assessment, comparison(), kMe);
    EXPECT_EQ(mine.outcome, CompareOutcome::ViewerLost);
    EXPECT_EQ(mine.outcomeText, u"YOU LOSE"_s);
    EXPECT_EQ(mine.viewerScore, u"6.4"_s);
    // Scores show one decimal. The double nearest to 8.05 lies slightly above it, so it rounds up
    // to 8.1, while 6.44 goes down to 6.4.
    EXPECT_EQ(mine.partnerScore, u"8.1"_s);
    EXPECT_EQ(mine.upgradeIdea, u"More steel variety"_s);
    // The JSON has no margin, so the record's "tied" appears in capitals even though there is a
    // winner. Outcome and margin come from separate fields.
    EXPECT_EQ(mine.margin, u"TIED"_s);
    // The friend is the partner of the same row: their score is the partner's, and an empty idea is none.
    CompareVerdictView theirs = compareVerdictView(assessment, comparison(), kFriend);
    EXPECT_EQ(theirs.outcome, CompareOutcome::ViewerWon);
    EXPECT_EQ(theirs.viewerScore, u"8.1"_s);
    EXPECT_EQ(theirs.partnerScore, u"6.4"_s);
    EXPECT_FALSE(theirs.upgradeIdea);

    // The reverse of the case above: no winner makes the outcome a tie although the margin says
    // "clear".
    const CompareVerdictView tie =
        compareVerdictView(ComparisonAssessment(Json{{"margin", "clear"}}), comparison(), kFriend);
    EXPECT_EQ(tie.outcome, CompareOutcome::Tied);
    EXPECT_EQ(tie.outcomeText, u"TIED"_s);
    EXPECT_EQ(tie.margin, u"CLEAR"_s);
}

TEST(ComparisonRecord, SidesCountOnlyTheTwoMembers) {
    std::vector<SharedKnife> items;
    items.emplace_back(Json{{"user_id", kMe.toStdString()}, {"current_value", 120.5}});
    // Counts as a piece and adds nothing to the value, hence 2 pieces worth 120.50 below.
    items.emplace_back(Json{{"user_id", kMe.toStdString()}, {"current_value", nullptr}});
    items.emplace_back(Json{{"user_id", kFriend.toStdString()}, {"current_value", 300}});
    // Belongs to neither member; its 999 would show up in a total if strangers were counted.
    items.emplace_back(Json{{"user_id", "33333333-3333-4333-8333-333333333333"}, {"current_value", 999}});
    const ComparisonSides sides = comparisonSides(items, kMe, kFriend);
    EXPECT_EQ(sides.viewer.pieces, 2);
    EXPECT_DOUBLE_EQ(sides.viewer.value, 120.5);
    EXPECT_EQ(sides.partner.pieces, 1);
    EXPECT_DOUBLE_EQ(sides.partner.value, 300);
    EXPECT_TRUE(compareSidesJudgeable(sides));
    // With no items on either side there is nothing to judge.
    EXPECT_FALSE(compareSidesJudgeable(comparisonSides({}, kMe, kFriend)));
    // An amount with a fraction shows two decimals, while a plain zero shows none.
    EXPECT_EQ(compareSideValueText(sides.viewer.value), u"$120.50"_s);
    EXPECT_EQ(compareSideValueText(0), u"$0"_s);
    EXPECT_THROW(SharedKnife(Json{{"current_value", 1}}), JsonFormatError);
    // The owner is present, so the record is built; the text "12" is refused only when the value
    // is read.
    EXPECT_THROW((void)SharedKnife(Json{{"user_id", "x"}, {"current_value", "12"}}).currentValue(),
                 JsonFormatError);

    struct Pieces {
        int n;
        QString text;
    };
    // The singular is for exactly one; zero takes the plural.
    for (const Pieces& p : {Pieces{0, u"0 pieces"_s}, Pieces{1, u"1 piece"_s}, Pieces{2, u"2 pieces"_s}})
        EXPECT_EQ(comparePiecesText(p.n), p.text);
}

TEST(ComparisonRecord, TextsOfTheStates) {
    EXPECT_EQ(compareIdleText(std::nullopt), compare_text::kIdleFirst);
    // The row's status still reads "active" after its expiry, and the idle text names that status
    // while offering a new request.
    EXPECT_EQ(compareIdleText(comparison(Json{{"status", "active"}, {"expires_at", "2026-01-01T00:00:00Z"}})),
              u"Your previous comparison is active. Send a fresh request to compare again."_s);
    // The same pending row reads differently by viewer: the initiator is told to wait, the partner
    // is told who asks.
    EXPECT_EQ(comparePendingHeading(comparison(), kMe, u"Ben"_s), u"Waiting for Ben to accept"_s);
    EXPECT_EQ(comparePendingHeading(comparison(), kFriend, u"Ava"_s), u"Ava wants to compare vaults"_s);
    // A code the view knows replaces the message that came with it; the next line shows that other
    // codes keep theirs.
    EXPECT_EQ(compareRequestRefusal(u"not_friends"_s, u"Nope"_s), compare_text::kNotFriends);
    EXPECT_EQ(compareRequestRefusal(u"rate_limited"_s, u"Slow down."_s), u"Slow down."_s);
}

TEST(ComparisonPrefs, TableDefaultsAndStoredRows) {
    const auto& fields = comparisonPrefFields();
    // A fatal check, because the indexes below would run past the end of a shorter table.
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields.front().key, u"show_brand"_s);
    EXPECT_EQ(fields[7].label, u"Photos"_s);
    EXPECT_EQ(fields.back().label, u"Maintenance log"_s);
    // Ties the defaults to position: the first eight flags are on, the last six off. A flag
    // inserted or moved across that border breaks this test.
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].defaultOn, i < 8) << fields[i].key.toStdString();

    const ComparisonPrefs none = comparisonPrefsFrom(Json(nullptr));
    EXPECT_EQ(none, defaultComparisonPrefs());
    EXPECT_EQ(visibleComparisonFields(none), 8);

    const ComparisonPrefs stored = comparisonPrefsFrom(Json{{"user_id", kMe.toStdString()},
                                                            {"show_brand", false},
                                                            {"show_notes", true},
                                                            {"show_model", nullptr},
                                                            {"show_serial_number", "yes"},
                                                            {"show_extra", true}});
    // The row carries six keys, two of which are no flags, and the result still holds the full
    // table.
    EXPECT_EQ(stored.size(), 14u);
    EXPECT_FALSE(stored.at(u"show_brand"_s));
    EXPECT_TRUE(stored.at(u"show_notes"_s));
    EXPECT_TRUE(stored.at(u"show_model"_s));          // null: the default
    EXPECT_FALSE(stored.at(u"show_serial_number"_s)); // not a boolean: the default
    EXPECT_FALSE(stored.contains(u"show_extra"_s));
}

TEST(ComparisonPrefs, EditorCountsResetsAndClearsItsLine) {
    ComparisonPrefsEditor editor(kMe, defaultComparisonPrefs());
    EXPECT_EQ(editor.countText(), u"8 / 14 fields visible"_s);
    editor.set(u"show_notes"_s, true);
    editor.set(u"show_brand"_s, false);
    editor.set(u"show_model"_s, false);
    // From 8, notes adds one and brand and model take away two, which leaves 7.
    EXPECT_EQ(editor.countText(), u"7 / 14 fields visible"_s);

    // Returns the values to send and marks the editor as saving until finishSave reports the
    // result.
    const ComparisonPrefs sent = editor.beginSave();
    EXPECT_TRUE(editor.saving());
    EXPECT_TRUE(sent.at(u"show_notes"_s));
    editor.finishSave(true);
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(editor.message(), compare_text::kSaved);
    // This flag is on already, so the call changes no value, yet it still clears the message of
    // the last save.
    editor.set(u"show_cover_image"_s, true);
    EXPECT_FALSE(editor.message());

    (void)editor.beginSave();
    editor.finishSave(false);
    EXPECT_EQ(editor.message(), compare_text::kSaveFailed);
    EXPECT_FALSE(editor.value(u"show_brand"_s)); // the edits stay for another try
    // Goes back to the defaults, not to the last saved values: those had notes on and brand and
    // model off, which would count 7.
    editor.reset();
    EXPECT_FALSE(editor.message());
    EXPECT_EQ(editor.countText(), u"8 / 14 fields visible"_s);
    EXPECT_EQ(editor.values(), defaultComparisonPrefs());
}

} // namespace
} // namespace dadav
