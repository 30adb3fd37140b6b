// SPDX-License-Identifier: GPL-3.0-or-later
// The item's maintenance page offscreen over a scripted backend and web API: due section, schedule
// cards and their writes, the empty card, log cards and the delete question, busy, snack bars, the
// load-failure note, the refresh failure, the add-reminder sheet's check and the gallery shots.
#include "features/maintenance/ui/maintenance_screen.h"

#include "core/state/provider_container.h"
#include "features/maintenance/maintenance_page_controller.h"
#include "features/maintenance/ui/maintenance_log_model.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// A well-formed UUID. The knife_id of each row in kMsLogRows and the JSON bodies expected further
// down repeat it as literal text, so changing it here means changing it there too.
const QString kMsKnife = u"22222222-2222-4222-8222-222222222222"_s;
// The two table paths and the delete procedure are scripted on backend.server, while kMsApi is
// scripted on the separate site server; a test has to look for a request on the right one.
const QString kMsReminders = u"/rest/v1/maintenance_reminders"_s;
const QString kMsLog = u"/rest/v1/maintenance_log"_s;
const QString kMsApi = u"/api/reminders"_s;
const QString kMsDelete = u"/rest/v1/rpc/maintenance_delete_entry"_s;

// A switch for the item's load: the overridden knifeProvider watches it, so setting it to true
// makes that provider throw instead of returning a knife.
const StateProvider<bool> msItemFails([](Ref&) { return false; }, {.name = "msItemFails"});

// Today is 2026-01-01 on the manual clock: r1 is two days overdue, r2 disabled and older, r3 ahead.
const QByteArray kMsSchedule = R"([
  {"id":"r1","action_type":"sharpening","interval_days":90,"next_due":"2025-12-30","enabled":true},
  {"id":"r2","action_type":"clean","interval_days":30,"next_due":"2025-11-01","enabled":false},
  {"id":"r3","action_type":"pivot_lubrication","interval_days":180,"next_due":"2026-01-13","enabled":true}])";
// e1 and e2 share their action date and creation time and so form one session, costing 10 + 2.5 =
// 12.50. e3 stands alone with notes and no cost. Three rows therefore give two cards, the number
// loaded() waits for.
const QByteArray kMsLogRows = R"([
  {"id":"e1","knife_id":"22222222-2222-4222-8222-222222222222","action_type":"sharpening",
   "action_date":"2025-12-20T10:00:00.000Z","created_at":"2025-12-20T10:01:00Z","cost":10,
   "duration_minutes":30,"performed_by":"third_party","notes":"Edge Pro, 17 degrees"},
  {"id":"e2","knife_id":"22222222-2222-4222-8222-222222222222","action_type":"clean",
   "action_date":"2025-12-20T10:00:00.000Z","created_at":"2025-12-20T10:01:00Z","cost":2.5},
  {"id":"e3","knife_id":"22222222-2222-4222-8222-222222222222","action_type":"inspection",
   "action_date":"2025-12-01T09:00:00.000Z","created_at":"2025-12-01T09:00:00Z","notes":"Looks fine"}])";

// Reading the log and inserting into it use the same path, so the inserts have to be picked out by
// method.
QList<test::RecordedRequest> posted(const QList<test::RecordedRequest>& requests) {
    QList<test::RecordedRequest> out;
    for (const auto& request : requests) {
        if (request.method == "POST")
            out.append(request);
    }
    return out;
}

// What a filled-in log form would answer: two entries without a knife_id, which the page has to
// add, one with a cost and one with an explicit null.
MaintenanceLogFormResult loggedSession() {
    MaintenanceLogFormResult result;
    result.entries.push_back(parseJson(std::string_view(R"({"action_type":"sharpening","cost":25})")));
    result.entries.push_back(parseJson(std::string_view(R"({"action_type":"clean","cost":null})")));
    result.message = u"Sharpening, Clean logged."_s;
    return result;
}

// Shows the real screen against two scripted servers and a manual clock. The constructor scripts a
// successful reply for each request the ordinary tests need; a test that wants another reply
// scripts the same method and path again before the request goes out.
class MaintenanceScreenTest : public test::WidgetTest {
protected:
    // The container member is already built when this body runs, but nothing is requested until a
    // screen is shown, so the replies are in place in time.
    MaintenanceScreenTest() {
        backend.server.on("GET", kMsReminders, ScriptedResponse::json(200, kMsSchedule));
        backend.server.on("GET", kMsLog, ScriptedResponse::json(200, kMsLogRows));
        site.on("POST", kMsApi, ScriptedResponse::json(200, R"({"ok":true})"));
        site.on("PATCH", kMsApi, ScriptedResponse::json(200, R"({"ok":true})"));
        site.on("DELETE", kMsApi, ScriptedResponse::json(200, R"({"ok":true})"));
        backend.server.on("POST", kMsLog, ScriptedResponse::json(201, "[]"));
        backend.server.on("POST", kMsDelete, ScriptedResponse::json(200, "null"));
    }
    // Runs before the members are destroyed, so work still queued by the screen finds the
    // container and both servers alive.
    ~MaintenanceScreenTest() override { test::drainEvents(); }

    // Waits for visibility, not for data: the item, schedule and log may still be loading on
    // return, so tests wait for loaded() or a specific widget before they look at content.
    MaintenanceScreen& showScreen(const QString& id = kMsKnife, MaintenanceScreenOptions options = {}) {
        // Replaces any clock the caller put in the options. The overdue and remaining days the
        // tests expect are counted from this clock's date.
        options.clock = &backend.clock;
        auto screen = std::make_unique<MaintenanceScreen>(*container, id, std::move(options));
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        MaintenanceScreen& shown = show(std::move(screen));
        checkModel(shown.logModel());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a reference.
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // Empty when there is no host or no bar is showing, so waiting for a text cannot succeed on a
    // bar that has already gone.
    [[nodiscard]] QString snackText() const {
        const auto* host = SnackBarHost::find(&root());
        return host && host->isShowing() ? host->currentText() : QString();
    }
    // Does not look at whether a bar is showing, so it is meaningful after snackText() has
    // matched.
    [[nodiscard]] bool snackIsError() const {
        const auto* host = SnackBarHost::find(&root());
        return host && host->currentIsError();
    }
    // Covers the site server alone: reminder changes appear here, while log inserts and the delete
    // procedure have to be read from backend.server.
    [[nodiscard]] QList<test::RecordedRequest> sent(const QByteArray& method) const {
        QList<test::RecordedRequest> out;
        for (const auto& request : site.requests()) {
            if (request.method == method)
                out.append(request);
        }
        return out;
    }
    // The card's existence is tested first, so find() is reached only for a key that is there. It
    // needs r1 and exactly two sessions, so it suits the fixture's default replies and not an
    // empty schedule or log.
    [[nodiscard]] bool loaded() {
        return findChildren(u"reminderCard-r1"_s) && find(u"reminderCard-r1"_s).isVisible() &&
               screenRoot().logModel().rowCount() == 2;
    }
    // Answers whether at least one widget has this key, hidden ones included; visibility needs a
    // separate check.
    bool findChildren(const QString& key) const { return !root().findChildren<QWidget*>(key).isEmpty(); }
    // An unchecked cast, valid once showScreen() has made a MaintenanceScreen the root.
    MaintenanceScreen& screenRoot() { return static_cast<MaintenanceScreen&>(root()); }

    TempDir dir;
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    // Its initializer uses backend, dir and site, so it must stay declared after them. Destruction
    // runs in reverse, which takes the container down before the servers it talks to.
    std::unique_ptr<ProviderContainer> container =
        test::windowContainer(backend, dir)
            .apiSiteUrl(site.url().toString())
            .with(overrideWith(knifeProvider,
                               [](Ref& ref, const QString& id) -> QCoro::Task<Knife> {
                                   // Watching, rather than reading once, ties the item to the
                                   // switch, so a change of the switch builds the item again.
                                   if (ref.watch(msItemFails))
                                       throw std::runtime_error("no such piece");
                                   Knife k;
                                   k.id = id;
                                   k.brand = u"Benchmade"_s;
                                   k.model = u"Bugout"_s;
                                   co_return k;
                               }))
            .container();
};

// A session's chips are as wide as their whole texts: none is cut while the card has room, and a
// card too narrow for a chip elides only that chip.
TEST(MaintenanceLogChipsTest, ChipsShowTheirWholeTextWhileTheCardHasRoom) {
    MaintenanceLogCard card;
    // The order matters below: index 0 is the longest text and index 7 a short one, which the
    // narrow card needs for its two opposite outcomes.
    card.actions = {u"Pivot Lubrication"_s, u"Sharpening"_s, u"Detent Tuning"_s,
                    u"Stropping"_s,         u"Clean"_s,      u"Inspection"_s,
                    u"Blade Coating"_s,     u"Other"_s};
    for (const int width : {720, 400, 260}) {
        const auto chips = MaintenanceLogDelegate::chipRects(card, QRect(0, 0, width, 200));
        // An ASSERT, because the loop uses each chip's index to look up its action; a differing
        // count would pair them wrongly or run past the list.
        ASSERT_EQ(chips.size(), std::size_t(card.actions.size()));
        for (std::size_t i = 0; i < chips.size(); ++i)
            EXPECT_EQ(MaintenanceLogDelegate::chipText(card.actions[int(i)], chips[i]), card.actions[int(i)])
                << width << ": " << card.actions[int(i)].toStdString();
    }
    // 90 pixels is too narrow for "Pivot Lubrication" but still wide enough for "Other".
    const auto narrow = MaintenanceLogDelegate::chipRects(card, QRect(0, 0, 90, 400));
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(MaintenanceLogDelegate::chipText(card.actions[0], narrow[0]).endsWith(u'\u2026'));
    EXPECT_EQ(MaintenanceLogDelegate::chipText(card.actions[7], narrow[7]), u"Other"_s);
}

TEST_F(MaintenanceScreenTest, ShowsWhatIsDueTheScheduleAndTheLogInSessions) {
    MaintenanceScreen& screen = showScreen();
    // Two conditions, as loaded() covers the schedule and the log, while the add button also
    // depends on the item having loaded and no write running.
    ASSERT_TRUE(waitFor([&] { return loaded() && find(u"maintenanceAdd"_s).isEnabled(); }));

    // Only the enabled reminder whose date has passed is due; the disabled older one is not.
    EXPECT_TRUE(find(u"maintenanceDue"_s).isVisible());
    EXPECT_EQ(find<QLabel>(u"maintenanceDueLabel"_s).text(), u"DUE NOW (1)"_s);
    EXPECT_TRUE(findChildren(u"dueCard-r1"_s));
    EXPECT_FALSE(findChildren(u"dueCard-r2"_s));
    // From 2025-12-30 to 2026-01-01 is two days; for r3 below, 2026-01-01 to 2026-01-13 is twelve.
    EXPECT_EQ(find<QLabel>(u"reminderDue-r1"_s).text(), u"every 90d \u00b7 2d overdue"_s);
    EXPECT_EQ(find<QLabel>(u"reminderDue-r3"_s).text(), u"every 180d \u00b7 in 12d"_s);
    EXPECT_EQ(find<QPushButton>(u"reminderInterval-r3"_s).text(), u"180d"_s);
    EXPECT_EQ(find(u"reminderInterval-r3"_s).toolTip(), u"Interval"_s);
    // A disabled reminder's card is half transparent; an enabled one is not.
    const auto* faded = qobject_cast<QGraphicsOpacityEffect*>(find(u"reminderCard-r2"_s).graphicsEffect());
    // The cast gives null when the card has no effect or one of another kind, and the next line
    // dereferences it.
    ASSERT_NE(faded, nullptr);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.5);
    EXPECT_EQ(find(u"reminderCard-r1"_s).graphicsEffect(), nullptr);
    EXPECT_FALSE(find<QCheckBox>(u"reminderEnabled-r2"_s).isChecked());

    // The two rows of one insert are one card: chips, summed costs; the other has only notes.
    const MaintenanceLogCard& session = screen.logModel().card(0);
    EXPECT_EQ(session.actions, (QStringList{u"Sharpening"_s, u"Clean"_s}));
    // 10 from e1 and 2.5 from e2, shown with two decimals.
    EXPECT_EQ(session.cost, u"$12.50"_s);
    // The date, then the performer with "third_party" made readable, then the notes on a new line.
    // Matching just the start leaves the rest of the notes open.
    EXPECT_TRUE(session.subtitle.startsWith(u"Dec 20, 2025 \u00b7 by Third Party\nEdge Pro"_s));
    EXPECT_FALSE(session.notesIcon);
    // A session without costs has no cost text at all, rather than "$0.00".
    EXPECT_EQ(screen.logModel().card(1).cost, std::nullopt);
    // The first session has notes too but also a cost, and shows no icon; this one has notes and
    // no cost, and does.
    EXPECT_TRUE(screen.logModel().card(1).notesIcon);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_screen"_s));

    // Tab follows reading order: the due card's button, the schedule's cards, then the log.
    EXPECT_EQ(find(u"maintenanceRefresh"_s).nextInFocusChain(), &find(u"dueMarkDone-r1"_s));
    // nextInFocusChain() gives the immediate neighbour, so a widget slipped in between these two
    // fails the check even if the overall order still looks right.
    EXPECT_EQ(find(u"dueMarkDone-r1"_s).nextInFocusChain(), &find(u"reminderEnabled-r1"_s));
    EXPECT_EQ(find(u"maintenanceAddReminder"_s).nextInFocusChain(), &find(u"maintenanceLog"_s));
}

// The three writes run in sequence, and each waits for the refresh of the one before. The count of
// schedule reads marks the progress: one for the load, two after marking done, three after the
// interval change.
TEST_F(MaintenanceScreenTest, WritesGoThroughOneBusyWrapperWithTheirMessages) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return loaded() && find(u"maintenanceAdd"_s).isEnabled(); }));

    // Mark done logs the action; while it runs every writing control is disabled.
    backend.server.onceThen(
        "POST", kMsLog,
        ScriptedResponse{.status = 201, .body = "[]", .delay = std::chrono::milliseconds(300)});
    // The 300 ms delay on the insert's reply keeps the write running long enough for the disabled
    // controls to be seen.
    click(u"dueMarkDone-r1"_s);
    ASSERT_TRUE(waitFor([&] { return !find(u"maintenanceAdd"_s).isEnabled(); }));
    for (const QString& key :
         {u"dueMarkDone-r1"_s, u"reminderEnabled-r1"_s, u"reminderInterval-r1"_s, u"reminderRemove-r1"_s,
          u"maintenanceReapplyRecommended"_s, u"maintenanceAddReminder"_s})
        EXPECT_FALSE(find(key).isEnabled()) << key.toStdString();
    // The 90 is r1's own interval_days.
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Sharpening logged \u2014 next due in 90d."_s; }));
    EXPECT_FALSE(snackIsError());
    const auto inserts = posted(backend.server.requestsTo(kMsLog));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts[0].jsonBody().value("action_type", ""), "sharpening");
    // The second read of the schedule follows the write. Waiting for it matters because the cards
    // are drawn anew, and a widget looked up earlier may no longer be the one shown.
    ASSERT_TRUE(waitFor([&] {
        return backend.server.requestsTo(kMsReminders).size() == 2 && loaded() &&
               find(u"maintenanceAdd"_s).isEnabled();
    }));

    // The interval menu sends its choice, even the one already set.
    auto& menu = find<QMenu>(u"reminderIntervalMenu-r1"_s);
    // The entry is found by its object name and triggered directly, so the menu never has to open.
    // r1 is already at 90 days, which makes this the choice that changes nothing.
    for (QAction* action : menu.actions()) {
        if (action->objectName() == u"interval-90"_s)
            action->trigger();
    }
    ASSERT_TRUE(waitFor([&] { return sent("PATCH").size() == 1; }));
    // The whole body is compared, so an extra field, such as the enabled state, would fail here.
    EXPECT_EQ(sent("PATCH")[0].jsonBody(), parseJson(std::string_view(R"({"id":"r1","interval_days":90})")));

    // A failing write: a red bar with the server's message.
    // The change's refresh reads the schedule a third time and draws its cards again.
    ASSERT_TRUE(waitFor([&] {
        return backend.server.requestsTo(kMsReminders).size() == 3 && findChildren(u"reminderRemove-r3"_s) &&
               find(u"reminderRemove-r3"_s).isVisible() && find(u"reminderRemove-r3"_s).isEnabled();
    }));
    // Clears any bar left from the earlier writes, so the one read next belongs to the removal.
    SnackBarHost::find(&root())->dismiss();
    // Takes the place of the fixture's successful DELETE reply, and so has to come before the
    // click.
    site.on("DELETE", kMsApi, ScriptedResponse::json(500, R"({"message":"Server says no"})"));
    click(u"reminderRemove-r3"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Server says no"_s; }));
    EXPECT_TRUE(snackIsError());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_screen_write_failure"_s));
    EXPECT_EQ(sent("DELETE").last().jsonBody(), parseJson(std::string_view(R"({"id":"r3"})")));
}

TEST_F(MaintenanceScreenTest, AnEmptyScheduleOffersTheRecommendedSet) {
    // Scripted before the screen is shown, so the first read already finds no reminders and no log
    // rows.
    backend.server.on("GET", kMsReminders, ScriptedResponse::json(200, "[]"));
    backend.server.on("GET", kMsLog, ScriptedResponse::json(200, "[]"));
    site.on("POST", kMsApi, ScriptedResponse::json(200, R"({"created":0})"));
    showScreen();
    // loaded() cannot serve here, since it waits for r1's card and two sessions.
    ASSERT_TRUE(waitFor([&] {
        return findChildren(u"maintenanceEmptySchedule"_s) && find(u"maintenanceLogEmpty"_s).isVisible();
    }));
    // The due section and the log view stay in the widget tree and are hidden when empty, so
    // find() still reaches them.
    EXPECT_FALSE(find(u"maintenanceDue"_s).isVisible());
    EXPECT_FALSE(find(u"maintenanceLog"_s).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_screen_empty"_s));
    click(u"maintenanceApplyRecommended"_s);
    // The number in the message is the "created" count from the reply, here 0, and not the size of
    // a recommended set.
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Recommended schedule applied (0 reminders)."_s; }));
    EXPECT_EQ(
        sent("POST").last().jsonBody(),
        parseJson(std::string_view(R"({"knife_id":"22222222-2222-4222-8222-222222222222","auto":true})")));
}

TEST_F(MaintenanceScreenTest, FailuresShowTheirNotesAndTheRestStillWorks) {
    // Set before the screen exists, so the very first load of the item fails. The log keeps its
    // default reply and must still show its two sessions.
    container->notifier(msItemFails).setState(true);
    backend.server.on("GET", kMsReminders, ScriptedResponse::json(500, R"({"message":"reminders down"})"));
    showScreen();
    ASSERT_TRUE(waitFor([&] {
        return find(u"maintenanceItemError"_s).isVisible() && findChildren(u"maintenanceScheduleError"_s) &&
               screenRoot().logModel().rowCount() == 2;
    }));
    EXPECT_EQ(find<QLabel>(u"maintenanceItemError"_s).text(),
              u"Could not load this piece. Pull to refresh before adding maintenance."_s);
    // Without the item there is nothing to add to.
    EXPECT_FALSE(find(u"maintenanceAdd"_s).isEnabled());
    EXPECT_FALSE(find(u"maintenanceAddReminder"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_screen_failure"_s));
}

// The overridden knifeProvider would return a knife for this id as well, so the error note has to
// come from the page turning down the id itself.
TEST_F(MaintenanceScreenTest, ARouteIdThatIsNoItemIdSendsNoQuery) {
    showScreen(u"1 or 1=1"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"maintenanceItemError"_s).isVisible(); }));
    // Gives a request that was already queued the chance to arrive, so the empty list below is not
    // just a matter of looking too early.
    test::drainEvents();
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_FALSE(find(u"maintenanceAdd"_s).isEnabled());
}

TEST_F(MaintenanceScreenTest, TheDeleteQuestionFollowsWhetherTheCostMoves) {
    MaintenanceScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return loaded() && find(u"maintenanceLog"_s).isVisible(); }));
    auto& log = find<MaintenanceLogView>(u"maintenanceLog"_s);
    // Right-clicks at a point in viewport coordinates, waits for the question and returns the text
    // of every label under the root. The page's own labels are in there too, so callers search for
    // a sentence instead of comparing the whole.
    const auto askedAbout = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, log.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(log.viewport(), &event);
        EXPECT_TRUE(waitFor([&] { return findChildren(u"dialogConfirm"_s); }));
        const auto labels = root().findChildren<QLabel*>();
        QString texts;
        for (const QLabel* label : labels)
            texts += label->text() + u"\n"_s;
        return texts;
    };
    // The chip of the entry that carries the cost, in a two-entry session.
    const QRect first = log.visualRect(screen.logModel().index(0));
    // Passing the row's visual rectangle makes the chips come out in viewport coordinates, ready
    // to be clicked. chips[0] is Sharpening, which carries the cost of 10.
    const auto chips = MaintenanceLogDelegate::chipRects(screen.logModel().card(0), first);
    ASSERT_EQ(chips.size(), 2U);
    QString texts = askedAbout(chips[0].center());
    EXPECT_TRUE(texts.contains(u"Delete Sharpening entry?"_s));
    // e2 remains in the session after e1 is deleted, so there is an entry for the cost and
    // duration to move to.
    EXPECT_TRUE(
        texts.contains(u"Its cost and recorded duration move to another entry of the same session."_s));
    click(u"dialogCancel"_s);
    // The dialog must be gone before the next question, otherwise askedAbout() would find the old
    // confirm button and return the old text.
    ASSERT_TRUE(waitFor([&] { return !findChildren(u"dialogConfirm"_s); }));

    // The only entry of its session: the cost-basis text; Delete runs the procedure.
    texts = askedAbout(log.visualRect(screen.logModel().index(1)).center());
    EXPECT_TRUE(texts.contains(u"Any cost on it stops counting toward this piece's cost basis."_s));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Entry deleted."_s; }));
    const auto calls = backend.server.requestsTo(kMsDelete);
    // Two questions but one call: cancelling the first sent nothing.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].jsonBody(), parseJson(std::string_view(R"({"p_id":"e3"})")));
}

TEST_F(MaintenanceScreenTest, TheAddReminderSheetChecksItsDays) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return loaded() && find(u"maintenanceAddReminder"_s).isEnabled(); }));
    click(u"maintenanceAddReminder"_s);
    ASSERT_TRUE(
        waitFor([&] { return findChildren(u"reminderSave"_s) && find(u"reminderSave"_s).isVisible(); }));
    EXPECT_EQ(find<QComboBox>(u"reminderAction"_s).currentData().toString(), u"sharpening"_s);
    EXPECT_EQ(find<QLineEdit>(u"reminderDays"_s).text(), u"90"_s);
    // One below the lowest value, one above the highest, a fraction and an empty field: the sheet
    // takes whole numbers from 1 to 3650.
    for (const QString& bad : {u"0"_s, u"3651"_s, u"12.5"_s, u""_s}) {
        find<QLineEdit>(u"reminderDays"_s).setText(bad);
        click(u"reminderSave"_s);
        // Checked without waiting, because the sheet judges the days within the click. It stays
        // open, which lets the loop try the next value in the same field.
        EXPECT_TRUE(find(u"reminderDaysError"_s).isVisible()) << bad.toStdString();
        EXPECT_TRUE(sent("POST").isEmpty());
    }
    // The upper limit itself is accepted.
    find<QLineEdit>(u"reminderDays"_s).setText(u"3650"_s);
    click(u"reminderSave"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Reminder saved."_s; }));
    EXPECT_EQ(
        sent("POST").last().jsonBody(),
        parseJson(std::string_view(
            R"({"knife_id":"22222222-2222-4222-8222-222222222222","action_type":"sharpening","interval_days":3650})")));
}

TEST_F(MaintenanceScreenTest, TheLogFormsSessionIsOneInsert) {
    // Declared before the screen is shown and captured by reference, as the form callback fills it
    // later, while the test is waiting.
    QStringList offered;
    MaintenanceScreenOptions options;
    options.logForm =
        [&offered](QWidget*, QStringList actions) -> QCoro::Task<std::optional<MaintenanceLogFormResult>> {
        // Keeps what the page offered and answers at once, so no sheet opens.
        offered = actions;
        co_return loggedSession();
    };
    showScreen(kMsKnife, std::move(options));
    ASSERT_TRUE(waitFor([&] { return loaded() && find(u"maintenanceAdd"_s).isEnabled(); }));
    click(u"maintenanceAdd"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Sharpening, Clean logged."_s; }));
    EXPECT_EQ(offered.value(0), u"sharpening"_s); // the item's category, a knife
    const auto inserts = posted(backend.server.requestsTo(kMsLog));
    // Both entries travel in one POST whose body is an array, so the session is written by a
    // single request.
    ASSERT_EQ(inserts.size(), 1);
    const Json rows = inserts[0].jsonBody();
    ASSERT_EQ(rows.size(), 2U);
    // The form's entries carry no knife_id; the page adds its own to the rows before sending them.
    EXPECT_EQ(rows[0].value("knife_id", ""), kMsKnife.toStdString());
    EXPECT_EQ(rows[0]["cost"], Json(25));
    // The null cost is passed on as null and does not turn into 0.
    EXPECT_TRUE(rows[1]["cost"].is_null());
}

TEST_F(MaintenanceScreenTest, AFailedRefreshShowsTheVaultRefreshBar) {
    int refreshes = 0;
    // No server fails in this test: the callback's false answer alone has to bring up the bar. The
    // clock is left out because showScreen() sets it.
    showScreen(kMsKnife, {.refresh = [&refreshes](QString) -> QCoro::Task<bool> {
                   ++refreshes;
                   co_return false;
               }});
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    click(u"maintenanceRefresh"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == kVaultRefreshFailureText; }));
    // One click means one refresh, with no second attempt after the failure.
    EXPECT_EQ(refreshes, 1);
}

} // namespace
} // namespace dadav
