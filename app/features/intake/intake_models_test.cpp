// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/intake_models.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Pins how an intake entry is stored, copied, locked and repaired, how a whole queue becomes text
// and back, when a draft counts as ready, and how repeated barcode scans are refused. Most tests
// start from fullEntry, whose twelve fields all differ from a new entry's defaults, so a field
// dropped on the way shows up in an equality check. The table tests put each case in a
// SCOPED_TRACE, so a failure names its row. Expected JSON and messages are spelled out in full, so
// a change of wording or key order fails here.
IntakeEntry fullEntry() {
    IntakeEntry e;
    e.id = u"e1"_s;
    e.source = IntakeSource::photo;
    e.code = u"123456"_s;
    e.photoUrl = u"https://img/1.jpg"_s;
    e.status = IntakeStatus::needsDetails;
    e.draft = Json::parse(R"({"brand":"B","steel":"m390"})");
    e.purchasePrice = 12.5;
    e.error = u"Note"_s;
    e.knifeId = u"k1"_s;
    e.savePayload = Json::parse(R"({"brand":"B"})");
    e.saveOwnerId = u"u1"_s;
    e.saveFields = QStringList{u"brand"_s};
    return e;
}

TEST(IntakeEntry, WritesTheTwelveKeysInOrderAndReadsThemBack) {
    const IntakeEntry e = fullEntry();
    const Json stored = e.toJson();
    // Compared as text rather than as parsed JSON, so the order of the keys is checked too.
    EXPECT_EQ(QString::fromUtf8(dumpJson(stored)),
              uR"({"id":"e1","source":"photo","code":"123456","photo_url":"https://img/1.jpg",)"
              uR"("status":"needsDetails","draft":{"brand":"B","steel":"m390"},"purchase_price":12.5,)"
              uR"("error":"Note","knife_id":"k1","save_payload":{"brand":"B"},"save_owner_id":"u1",)"
              uR"("save_fields":["brand"]})"_s);
    EXPECT_EQ(IntakeEntry::fromJson(stored), e);

    // An entry with only an id shows the defaults: source barcode, status looking, an empty object
    // as draft. Unset values are written as null and not left out, so the twelve keys are present
    // either way.
    IntakeEntry bare;
    bare.id = u"e2"_s;
    EXPECT_EQ(
        QString::fromUtf8(dumpJson(bare.toJson())),
        uR"({"id":"e2","source":"barcode","code":null,"photo_url":null,"status":"looking","draft":{},)"
        uR"("purchase_price":null,"error":null,"knife_id":null,"save_payload":null,"save_owner_id":null,)"
        uR"("save_fields":null})"_s);
    EXPECT_EQ(IntakeEntry::fromJson(bare.toJson()), bare);
}

TEST(IntakeEntry, ReadsOnlyTheStoredShape) {
    // id, source and status are required, and the two enum names must match by exact case. Other
    // keys may be missing, and a null draft is accepted, but a value of the wrong type rejects the
    // whole entry: a price of 7 reads, "7" does not.
    const struct {
        const char* object;
        bool readable;
    } cases[] = {
        // Written before saves were recorded: no save keys, no draft.
        {R"({"id":"a","source":"barcode","status":"ready","code":"123456"})", true},
        {R"({"id":"a","source":"barcode","status":"ready","draft":null,"purchase_price":7})", true},
        {R"({"id":"a","source":"photo","status":"committed"})", true},
        {R"({"source":"barcode","status":"ready"})", false},
        {R"({"id":1,"source":"barcode","status":"ready"})", false},
        {R"({"id":"a","source":"Barcode","status":"ready"})", false},
        {R"({"id":"a","source":"barcode","status":"Ready"})", false},
        {R"({"id":"a","source":"barcode","status":"needsdetails"})", false},
        {R"({"id":"a","source":"barcode"})", false},
        {R"({"id":"a","source":"barcode","status":"ready","draft":[]})", false},
        {R"({"id":"a","source":"barcode","status":"ready","purchase_price":"7"})", false},
        {R"({"id":"a","source":"barcode","status":"ready","code":5})", false},
        {R"({"id":"a","source":"barcode","status":"ready","save_payload":"x"})", false},
        {R"({"id":"a","source":"barcode","status":"ready","save_fields":"brand"})", false},
        {R"({"id":"a","source":"barcode","status":"ready","save_fields":[1]})", false},
        {R"({"id":"a","source":"barcode","status":"ready","knife_id":true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        // Every text in the table is valid JSON, so an expected JsonFormatError comes from
        // fromJson and not from the parse inside the macro.
        if (c.readable)
            EXPECT_NO_THROW((void)IntakeEntry::fromJson(Json::parse(c.object)));
        else
            EXPECT_THROW((void)IntakeEntry::fromJson(Json::parse(c.object)), JsonFormatError);
    }
}

TEST(IntakeEntry, CopiesKeepSaveDataAndClearOnlyTheClearableFields) {
    const IntakeEntry e = fullEntry();
    // A change set that names nothing gives back an equal entry.
    const IntakeEntry same = e.copyWith({});
    EXPECT_EQ(same, e);
    // A field left out of the change set keeps its value, while one given as an empty optional is
    // cleared. That is how "no change" and "set to none" stay apart.
    const IntakeEntry cleared = e.copyWith({.status = IntakeStatus::failed,
                                            .error = std::optional<QString>(),
                                            .knifeId = std::optional<QString>(),
                                            .photoUrl = std::optional<QString>(),
                                            .purchasePrice = std::optional<double>()});
    EXPECT_EQ(cleared.status, IntakeStatus::failed);
    EXPECT_EQ(cleared.error, std::nullopt);
    EXPECT_EQ(cleared.knifeId, std::nullopt);
    EXPECT_EQ(cleared.photoUrl, std::nullopt);
    EXPECT_EQ(cleared.purchasePrice, std::nullopt);
    // The save data and the code were not named in the change, so they survive even a move to
    // failed.
    EXPECT_EQ(cleared.savePayload, e.savePayload);
    EXPECT_EQ(cleared.saveOwnerId, e.saveOwnerId);
    EXPECT_EQ(cleared.saveFields, e.saveFields);
    EXPECT_EQ(cleared.code, e.code);
}

TEST(IntakeEntry, SaveLockCoversRecordedAndLegacyUncertainSaves) {
    // One entry is walked through the states that decide the lock; each step builds on the fields
    // set before it.
    IntakeEntry e;
    e.status = IntakeStatus::failed;
    EXPECT_FALSE(e.saveLocked());
    // Nothing but the message changes here, so with no recorded payload the wording alone marks
    // the save as uncertain and locks the entry.
    e.error = u"Couldn't add to the vault: timeout"_s;
    EXPECT_TRUE(e.legacySaveUncertain());
    EXPECT_TRUE(e.saveLocked());
    e.error = u"Lookup failed — try again."_s;
    // An empty object is enough: the lock depends on a payload being present, not on what it
    // holds.
    e.savePayload = Json::object();
    EXPECT_FALSE(e.legacySaveUncertain());
    EXPECT_TRUE(e.saveLocked());
    // Committing releases the lock although the payload is still on the entry.
    e.status = IntakeStatus::committed;
    EXPECT_FALSE(e.saveLocked());
}

TEST(IntakeEntry, RestoreRepairsWorkCutShort) {
    const QString saveCut = u"A save was interrupted. Retry save checks the original item ID first; it does "
                            u"not repeat identification."_s;
    const QString photoLost = u"The local photo was lost when the app closed. Take it again."_s;
    const QString idCut = u"Identification was interrupted when the app closed — retry costs 1 credit."_s;
    // A recorded payload decides first: the photo that was looking and uploaded gets the save
    // message, not the identification one. Without a payload, a looking photo fails with a message
    // that depends on whether it had been uploaded, while a looking barcode stays as it is,
    // because the repository's restore looks it up again.
    const struct {
        const char* name;
        IntakeSource source;
        IntakeStatus status;
        // Stands for a set photoUrl; payload below stands for a set savePayload.
        bool uploaded;
        bool payload;
        IntakeStatus restored;
        std::optional<QString> error;
    } cases[] = {
        {"save under way", IntakeSource::barcode, IntakeStatus::ready, false, true, IntakeStatus::failed,
         saveCut},
        {"photo save under way", IntakeSource::photo, IntakeStatus::looking, true, true, IntakeStatus::failed,
         saveCut},
        {"committed keeps", IntakeSource::barcode, IntakeStatus::committed, false, true,
         IntakeStatus::committed, std::nullopt},
        {"photo never uploaded", IntakeSource::photo, IntakeStatus::looking, false, false,
         IntakeStatus::failed, photoLost},
        {"photo being identified", IntakeSource::photo, IntakeStatus::looking, true, false,
         IntakeStatus::failed, idCut},
        {"barcode looking", IntakeSource::barcode, IntakeStatus::looking, false, false, IntakeStatus::looking,
         std::nullopt},
        {"photo ready", IntakeSource::photo, IntakeStatus::ready, true, false, IntakeStatus::ready,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeEntry e;
        e.id = u"e"_s;
        e.source = c.source;
        e.status = c.status;
        if (c.uploaded)
            e.photoUrl = u"https://img/1.jpg"_s;
        if (c.payload)
            e.savePayload = Json::parse(R"({"brand":"B"})");
        const IntakeEntry r = restoreEntry(e);
        EXPECT_EQ(r.status, c.restored);
        EXPECT_EQ(r.error, c.error);
        // The repair may change status and error only. A later retry needs the payload to repeat
        // the save, or the photo address to identify without a new upload.
        EXPECT_EQ(r.savePayload, e.savePayload);
        EXPECT_EQ(r.photoUrl, e.photoUrl);
    }
}

TEST(IntakeQueueText, SkipsBadEntriesAloneAndNeverStoresCommittedOnes) {
    // Text that is not JSON, and JSON that is not an array, both give an empty queue instead of an
    // exception.
    EXPECT_TRUE(decodeIntakeQueue(u"not json"_s).empty());
    EXPECT_TRUE(decodeIntakeQueue(u"{\"id\":\"a\"}"_s).empty());
    // Of the six elements only a and d survive: b has a status in the wrong case, 7 is no object,
    // the fourth has no id, and c is well formed but committed. A bad element does not cost its
    // neighbours.
    const auto entries = decodeIntakeQueue(
        uR"([{"id":"a","source":"barcode","status":"ready"},{"id":"b","source":"barcode","status":"READY"},
             7,{"source":"photo","status":"ready"},{"id":"c","source":"photo","status":"committed"},
             {"id":"d","source":"barcode","status":"looking","code":"123456"}])"_s);
    // ASSERT and not EXPECT, because the lines below index the list and must not run when it is
    // shorter.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, u"a"_s);
    EXPECT_EQ(entries[1].id, u"d"_s);

    // Writing filters as well as reading: of these two entries only the one that is not committed
    // reaches the text.
    IntakeEntry committed = fullEntry();
    committed.status = IntakeStatus::committed;
    IntakeEntry kept = fullEntry();
    kept.id = u"e2"_s;
    kept.status = IntakeStatus::ready;
    const Json stored = parseJson(encodeIntakeQueue({committed, kept}).toUtf8());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["id"], "e2");
    EXPECT_EQ(intakeQueueKey(u"u1"_s), u"intake_queue_v1:u1"_s);
}

// The queue is joined from per-entry texts; it must be byte for byte the dump of the whole array.
TEST(IntakeQueueText, JoinedEntriesAreTheDumpOfTheWholeList) {
    IntakeEntry other = fullEntry();
    other.id = u"e2"_s;
    // A non-ASCII dash, quotes and a line break make the escaping of joined texts count, and the
    // fraction does the same for number formatting.
    other.draft = Json{{"notes", "Scanned — \"second\" table\n"}, {"weight_g", 52.4}};
    other.purchasePrice = std::nullopt;
    // None, one and two entries cover the bare brackets, a list without a comma and a list with
    // one.
    const std::vector<std::vector<IntakeEntry>> lists{{}, {fullEntry()}, {fullEntry(), other}};
    for (const auto& list : lists) {
        Json whole = Json::array();
        for (const IntakeEntry& e : list)
            whole.push_back(e.toJson());
        EXPECT_EQ(encodeIntakeQueue(list), QString::fromUtf8(dumpJson(whole))) << list.size();
    }
}

TEST(IntakeDraft, IsReadyWithATrimmedBrandAndModel) {
    // Brand and model must both hold something after trimming. The number 940 passes as a model,
    // while a blank, null or missing value does not.
    const struct {
        const char* draft;
        bool ready;
    } cases[] = {
        {R"({"brand":"B","model":"M"})", true},   {R"({"brand":" B ","model":940})", true},
        {R"({"brand":"  ","model":"M"})", false}, {R"({"brand":"B"})", false},
        {R"({"brand":null,"model":"M"})", false}, {R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        EXPECT_EQ(isReady(Json::parse(c.draft)), c.ready);
    }
}

TEST(BarcodeCooldown, RefusesARepeatWithinThreeSecondsWithoutMovingTheWindow) {
    BarcodeCooldown cooldown;
    EXPECT_TRUE(cooldown.accepts(u"123456"_s, 10s));
    // Another code at the same moment is accepted, and it does not make the cooldown forget the
    // first one, which is still refused at 12 s.
    EXPECT_TRUE(cooldown.accepts(u"654321"_s, 10s));
    EXPECT_FALSE(cooldown.accepts(u"123456"_s, 12s));
    // The window is open at its end: one microsecond short of three seconds is refused, exactly
    // three seconds is accepted. Had the refusal at 12 s restarted the window, the scan at 13 s
    // would fail too.
    EXPECT_FALSE(cooldown.accepts(u"123456"_s, 13s - 1us));
    EXPECT_TRUE(cooldown.accepts(u"123456"_s, 13s));
    // The accepted scan at 13 s started a new window, and 15 s is only two seconds into it.
    EXPECT_FALSE(cooldown.accepts(u"123456"_s, 15s));
}

} // namespace
} // namespace dadav
