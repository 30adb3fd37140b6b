// SPDX-License-Identifier: GPL-3.0-or-later
// The item detail's ratings card and journal card offscreen. Ratings: the taps that set, change and
// clear a rating, the tooltips, read-only rows. Journal over a scripted backend: the list in the
// order received with its dates, a badly typed row failing the list, offline without a call, add
// through the composer, toggle with a failure, delete with its confirmation.
#include "features/item_pages/ui/item_ratings_card.h"
#include "features/item_pages/ui/knife_journal_card.h"

#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "shared/error_state.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Checks the two cards from the inside out: first the plain rules for taps, dates and row parsing,
// then the widgets. The ratings card gets callbacks that record what it asks to write. The journal
// card runs on a real repository over a scripted server, so its tests judge it by the requests
// sent and the widgets shown. JournalCardTest holds the shared rows and the online flag, both of
// which a test must set before showCard() if the first load is to see them.
const QString kJournalPath = u"/rest/v1/knife_journal"_s;
// A switch the tests can flip while the card is on screen. The online provider is overridden to
// watch it, so a change reaches the card without a new container.
const StateProvider<bool> djOnline([](Ref&) { return true; }, {.name = "djOnline"});

// --- ratings ----------------------------------------------------------------------------------

TEST(StarRatingRule, TapsSetChangeAndClear) {
    // An empty optional means no rating, both for what is shown and for what is written.
    struct Case {
        std::optional<std::int64_t> shown;
        int tapped;
        std::optional<std::int64_t> written;
    };
    // Tapping the star that equals the current rating clears it; any other tap sets the tapped
    // number, whether higher or lower. With 3 shown, a tap on 3 writes nothing, on 5 writes 5 and
    // on 1 writes 1.
    const Case cases[] = {
        {3, 3, std::nullopt}, // the lit top star clears
        {3, 5, 5},
        {3, 1, 1},
        {std::nullopt, 1, 1},
        {5, 5, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ratingAfterTap(c.shown, c.tapped), c.written) << c.tapped;
    // One star takes the singular, four the plural.
    EXPECT_EQ(starTooltip(u"Price"_s, 1), u"Price: 1 star"_s);
    EXPECT_EQ(starTooltip(u"Quality"_s, 4), u"Quality: 4 stars"_s);
}

class RatingsCardTest : public test::WidgetTest {};

TEST_F(RatingsCardTest, EditableRowsCallTheirActionAndTheSwitchItsOwn) {
    std::vector<std::pair<QString, std::optional<std::int64_t>>> written;
    std::vector<bool> shared;
    // Makes one recording callback per column. The column name is captured by value because the
    // callback outlives this call, while the shared list is captured by reference so that all taps
    // land in one sequence.
    const auto action = [&written](const QString& column) {
        return [&written, column](std::optional<std::int64_t> v) { written.emplace_back(column, v); };
    };
    auto root = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(root.get());
    // Price starts at 3, value unrated and quality at 5; the three callbacks follow in the same
    // order. The false makes the rows editable.
    column->addWidget(new ItemRatingsCard(
        3, std::nullopt, 5, false, action(u"price"_s), action(u"value"_s), action(u"quality"_s),
        [&shared](bool on) { shared.push_back(on); }, u"Your take"_s, root.get()));
    column->addStretch(1);
    root->resize(1280, 800);
    show(std::move(root));
    ASSERT_TRUE(waitFor([&] { return find(u"Price-star-3"_s).isVisible(); }));

    EXPECT_EQ(find(u"Price-star-1"_s).toolTip(), u"Price: 1 star"_s);
    EXPECT_EQ(find(u"Value-star-2"_s).toolTip(), u"Value: 2 stars"_s);
    EXPECT_EQ(find(u"Price-star-3"_s).size(), QSize(34, 34));
    // A rating of 3 lights the stars up to the third, so the third and fourth mark the boundary.
    EXPECT_TRUE(find<RatingStar>(u"Price-star-3"_s).lit());
    EXPECT_FALSE(find<RatingStar>(u"Price-star-4"_s).lit());
    click(u"Price-star-3"_s);
    click(u"Price-star-5"_s);
    click(u"Value-star-1"_s);
    click(u"Quality-star-5"_s);
    // Price 3 tapped on 3 clears and tapped on 5 writes 5, unrated value tapped on 1 writes 1, and
    // quality 5 tapped on 5 clears. The list also fixes the order, so a tap that fired twice or
    // reached another row's callback would show up.
    const decltype(written) expected{
        {u"price"_s, std::nullopt}, {u"price"_s, 5}, {u"value"_s, 1}, {u"quality"_s, std::nullopt}};
    EXPECT_EQ(written, expected);
    // The card shows what it was given until the item is read again.
    EXPECT_TRUE(find<RatingStar>(u"Price-star-3"_s).lit());

    EXPECT_TRUE(find(u"ratingsPrivacyNote"_s).isVisible());
    click(u"ratingsPublic"_s);
    // Exactly one call with true: the sharing switch starts off, and the star taps before it did
    // not touch it.
    EXPECT_EQ(shared, std::vector<bool>{true});
    // The class name is needed because the local variable root, already moved from, hides the
    // fixture's function of that name.
    EXPECT_TRUE(test::renderGalleryShot(WidgetTest::root(), u"item_ratings_card"_s));
}

TEST_F(RatingsCardTest, ReadOnlyRowsHaveNoControls) {
    auto root = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(root.get());
    // The true makes the card read-only, so it is given empty callbacks.
    auto* card = new ItemRatingsCard(4, 2, std::nullopt, true, {}, {}, {}, {}, u"Owner's take"_s, root.get());
    column->addWidget(card);
    show(std::move(root));
    ASSERT_TRUE(waitFor([&] { return card->isVisible(); }));
    // The controls must be absent from the widget tree, not just hidden, so the test searches for
    // children and expects empty lists.
    EXPECT_TRUE(card->findChildren<QWidget*>(u"Price-star-1"_s).isEmpty());
    EXPECT_TRUE(card->findChildren<QWidget*>(u"ratingsPublic"_s).isEmpty());
    EXPECT_TRUE(card->findChildren<QWidget*>(u"ratingsPrivacyNote"_s).isEmpty());
    const auto stars = card->findChildren<RatingStar*>();
    // Three rows of five stars are drawn even when a row has no rating.
    ASSERT_EQ(stars.size(), 15);
    int lit = 0;
    for (RatingStar* star : stars) {
        EXPECT_FALSE(star->isEnabled());
        lit += star->lit() ? 1 : 0;
    }
    // Price lights 4, value 2 and the unrated quality none: 4 + 2 + 0 = 6.
    EXPECT_EQ(lit, 6);
}

// --- journal ----------------------------------------------------------------------------------

Json journalRow(const char* id, const char* date, const char* body, bool isPublic, const char* created) {
    // Item and member are fixed to the ones the card is opened with, so a test varies only what it
    // is about.
    return Json{{"id", id},
                {"knife_id", "k1"},
                {"user_id", test::kScriptedMember.toStdString()},
                {"entry_date", date},
                {"body", body},
                {"is_public", isPublic},
                {"created_at", created}};
}

TEST(JournalRecord, DisplayDatesAndStrictRows) {
    // A timestamp is cut down to its day. Text that is no date comes back unchanged, and so does
    // 30 February, which is not rolled over into March.
    EXPECT_EQ(journalDisplayDate(u"2024-03-05"_s), u"Mar 5, 2024"_s);
    EXPECT_EQ(journalDisplayDate(u"2024-12-31T10:00:00Z"_s), u"Dec 31, 2024"_s);
    EXPECT_EQ(journalDisplayDate(u"last spring"_s), u"last spring"_s);
    EXPECT_EQ(journalDisplayDate(u"2024-02-30"_s), u"2024-02-30"_s);

    Json missingFlag = journalRow("j1", "2024-03-05", "Sharp", false, "2024-03-05T10:00:00Z");
    // An absent flag reads as private, so an entry is not taken for public by default.
    missingFlag.erase("is_public");
    EXPECT_FALSE(KnifeJournalEntry::fromJson(missingFlag).isPublic);
    // Each text field in turn is replaced by a number. The row is built afresh each time, so just
    // one field is wrong and the failure message names it.
    for (const char* key : {"id", "knife_id", "user_id", "entry_date", "body", "created_at"}) {
        Json broken = journalRow("j1", "2024-03-05", "Sharp", false, "2024-03-05T10:00:00Z");
        broken[key] = 7;
        EXPECT_ANY_THROW((void)KnifeJournalEntry::fromJson(broken)) << key;
    }
    Json textFlag = journalRow("j1", "2024-03-05", "Sharp", false, "2024-03-05T10:00:00Z");
    // The flag may be absent but not of the wrong type: text is rejected and not read as true.
    textFlag["is_public"] = "yes";
    EXPECT_ANY_THROW((void)KnifeJournalEntry::fromJson(textFlag));
}

// Runs the card against a scripted server. The write replies are fixed and do not alter the rows,
// so after a write the tests look at the request and at the reload, not at a changed list.
class JournalCardTest : public test::WidgetTest {
protected:
    JournalCardTest() {
        // The rows stand in the order the query asks for. Two share a date, so their order rests
        // on the creation time, and the last has a date that cannot be parsed.
        rows = Json::array(
            {journalRow("j2", "2024-03-07", "Edge rolled a little.", true, "2024-03-07T12:00:00Z"),
             journalRow("j1", "2024-03-07", "First carry.", false, "2024-03-07T08:00:00Z"),
             journalRow("j0", "someday", "Bought it.", false, "2024-01-01T08:00:00Z")});
        // The reply is built from rows at the time of the request, so a test can alter them before
        // the card loads.
        backend.server.on("GET", kJournalPath, [this](const test::RecordedRequest&) {
            return ScriptedResponse::json(200, dumpJson(rows));
        });
        backend.server.on("POST", kJournalPath, ScriptedResponse::json(201, "[]"));
        backend.server.on("PATCH", kJournalPath, ScriptedResponse::json(204, ""));
        backend.server.on("DELETE", kJournalPath, ScriptedResponse::json(204, ""));
    }
    // Pending work is finished here, while the container, the haptics and the backend still exist.
    ~JournalCardTest() override { test::drainEvents(); }

    // Creates the container and the window, so a test sets online and rows first. It waits for the
    // card to be visible but not for its entries; loaded() tells when those have arrived.
    KnifeJournalCard& showCard() {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
            overrideWithValue(knifeJournalRepositoryProvider,
                              std::make_shared<KnifeJournalRepository>(backend.client)),
            overrideWithValue(hapticsProvider, haptics),
            overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(djOnline); }),
        });
        // The flag is flipped before the card exists, so an offline test does not begin with an
        // online moment in which a request could go out.
        if (!online)
            container->notifier(djOnline).setState(false);
        auto root = std::make_unique<QWidget>();
        root->resize(1280, 800);
        auto* column = new QVBoxLayout(root.get());
        auto* card = new KnifeJournalCard(*container, u"k1"_s, root.get());
        column->addWidget(card);
        column->addStretch(1);
        show(std::move(root));
        EXPECT_TRUE(waitFor([&] { return card->isVisible(); }));
        return *card;
    }
    [[nodiscard]] int sent(const QByteArray& method) const {
        int count = 0;
        for (const auto& r : backend.server.requestsTo(kJournalPath))
            count += r.method == method ? 1 : 0;
        return count;
    }
    // Runs through all requests without stopping, so the latest match wins. With no match it
    // returns an empty request, which is why callers first wait until sent() reports one.
    [[nodiscard]] test::RecordedRequest lastOf(const QByteArray& method) const {
        test::RecordedRequest found;
        for (const auto& r : backend.server.requestsTo(kJournalPath))
            if (r.method == method)
                found = r;
        return found;
    }
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // One known entry stands for the whole list having been built.
    bool loaded() { return !root().findChildren<QWidget*>(u"journalEntry-j1"_s).isEmpty(); }

    // Declared before the haptics, which are constructed with this backend's clock. Members are
    // destroyed in reverse, so the container goes before both.
    test::ScriptedBackend backend;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(backend.clock);
    std::unique_ptr<ProviderContainer> container;
    Json rows;
    bool online = true;
};

TEST_F(JournalCardTest, ListsEntriesAsReceivedForTheMemberOnly) {
    showCard();
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    const auto request = backend.server.requestsTo(kJournalPath).front();
    // Both filters must be in the query itself: the item and the signed-in member.
    EXPECT_TRUE(request.decodedQuery().contains(u"knife_id=eq.k1"_s));
    EXPECT_TRUE(request.decodedQuery().contains(u"user_id=eq."_s + test::kScriptedMember));
    // Either spelling of the sort is accepted, with or without explicit placing of nulls; what
    // matters is entry date first, then creation time, both descending.
    EXPECT_TRUE(
        request.decodedQuery().contains(u"order=entry_date.desc.nullslast,created_at.desc.nullslast"_s) ||
        request.decodedQuery().contains(u"order=entry_date.desc,created_at.desc"_s))
        << request.decodedQuery().toStdString();
    EXPECT_EQ(find<QLabel>(u"journalDate-j2"_s).text(), u"Mar 7, 2024"_s);
    EXPECT_EQ(find<QLabel>(u"journalDate-j0"_s).text(), u"someday"_s);
    EXPECT_EQ(find<QPushButton>(u"journalVisibility-j2"_s).text(), u"Public"_s);
    EXPECT_EQ(find<QPushButton>(u"journalVisibility-j1"_s).text(), u"Private"_s);
    EXPECT_EQ(find<QLabel>(u"journalBody-j1"_s).text(), u"First carry."_s);
    // Matches the row widgets by the common start of their names, whatever the entry id.
    const auto entries = root().findChildren<QWidget*>(QRegularExpression(u"^journalEntry-"_s));
    ASSERT_EQ(entries.size(), 3);
    // The entries are laid out on a later turn of the event loop.
    EXPECT_TRUE(waitFor([&] { return entries[0]->y() < entries[1]->y(); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_journal_card"_s));
}

TEST_F(JournalCardTest, OneBadRowFailsTheList) {
    rows.push_back(journalRow("j9", "2024-01-01", "x", false, "2024-01-01T00:00:00Z"));
    // A null where text is required makes this one row invalid, next to three good ones. The card
    // must then show the error and no entries, instead of a list that silently lacks one.
    rows.back()["created_at"] = nullptr;
    showCard();
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<ErrorState*>().isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), kJournalLoadFailure);
    EXPECT_TRUE(root().findChildren<QWidget*>(QRegularExpression(u"^journalEntry-"_s)).isEmpty());
}

TEST_F(JournalCardTest, OfflineShowsTheNoticeAndCallsNothing) {
    online = false;
    showCard();
    // Lets any request that was wrongly started go out, so that the count of zero below means
    // something.
    test::drainEvents();
    EXPECT_TRUE(find(u"journalOffline"_s).isVisible());
    EXPECT_TRUE(root().findChildren<QWidget*>(u"journalAdd"_s).isEmpty());
    EXPECT_EQ(sent("GET"), 0);
    // Coming back online must load the list without any tap. Going offline again must bring back
    // the notice and take away the add button, even though entries were already loaded.
    container->notifier(djOnline).setState(true);
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    container->notifier(djOnline).setState(false);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"journalOffline"_s).isEmpty(); }));
    EXPECT_TRUE(root().findChildren<QWidget*>(u"journalAdd"_s).isEmpty());
}

TEST_F(JournalCardTest, AddsTheTrimmedEntryThroughTheComposer) {
    showCard();
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"journalAdd"_s); }));
    click(u"journalAdd"_s);
    ASSERT_TRUE(
        waitFor([&] { return !root().window()->findChildren<QWidget*>(u"journalComposer"_s).isEmpty(); }));
    auto& add = find<QPushButton>(u"journalAddEntry"_s);
    EXPECT_FALSE(add.isEnabled());
    // Spaces alone do not count as an entry, so the button stays disabled.
    type(u"journalImpressions"_s, u"   "_s);
    EXPECT_FALSE(add.isEnabled());
    type(u"journalImpressions"_s, u"Holds an edge well.  "_s);
    EXPECT_TRUE(add.isEnabled());
    // Typing adds to the three spaces already there: 3 + 19 + 2 = 24. The counter therefore counts
    // the raw text, while the entry sent below is trimmed to its 19 characters.
    EXPECT_EQ(find<QLabel>(u"journalCounter"_s).text(), u"24/4000"_s);
    click(u"journalPublic"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_journal_composer"_s));
    // Taken before the click, so that a higher count afterwards proves a reload and not the first
    // load.
    const int reads = sent("GET");
    click(u"journalAddEntry"_s);
    ASSERT_TRUE(waitFor([&] { return sent("POST") == 1 && sent("GET") > reads; }));
    Json body = lastOf("POST").jsonBody();
    // The insert may be sent as a single object or as a list holding one, and the test accepts
    // both.
    if (body.is_array())
        body = body.at(0);
    EXPECT_EQ(body.at("body"), "Holds an edge well.");
    EXPECT_EQ(body.at("is_public"), true);
    EXPECT_EQ(body.at("knife_id"), "k1");
    EXPECT_EQ(body.at("user_id"), test::kScriptedMember.toStdString());
    // The composer asks for no date; the entry carries today's date on the local calendar.
    EXPECT_EQ(body.at("entry_date"), QDate::currentDate().toString(Qt::ISODate).toStdString());
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::MediumImpact});
}

TEST_F(JournalCardTest, DismissingTheComposerWritesNothing) {
    showCard();
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"journalAdd"_s); }));
    click(u"journalAdd"_s);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"journalComposer"_s).isEmpty(); }));
    // Text is entered first, so that Escape has something to discard.
    type(u"journalImpressions"_s, u"Never mind"_s);
    press(u"journalImpressions"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return root().findChildren<QWidget*>(u"journalComposer"_s).isEmpty(); }));
    // A stray write would get its chance to reach the server here, before the count is checked.
    test::drainEvents();
    EXPECT_EQ(sent("POST"), 0);
    EXPECT_TRUE(haptics->played().empty());
}

TEST_F(JournalCardTest, ToggleSendsTheOppositeFlagAndReportsAFailure) {
    showCard();
    ASSERT_TRUE(waitFor([&] { return shownOnce(u"journalVisibility-j2"_s); }));
    click(u"journalVisibility-j2"_s);
    ASSERT_TRUE(waitFor([&] { return sent("PATCH") == 1; }));
    const auto patch = lastOf("PATCH");
    // Entry j2 was listed as public, so the toggle asks for false. The filters below tie the
    // change to that entry and that member.
    EXPECT_EQ(patch.jsonBody().at("is_public"), false);
    EXPECT_TRUE(patch.decodedQuery().contains(u"id=eq.j2"_s));
    EXPECT_TRUE(patch.decodedQuery().contains(u"user_id=eq."_s + test::kScriptedMember));

    // Replaces the earlier reply for this method, so the next toggle meets a server error while
    // reads go on working.
    backend.server.on("PATCH", kJournalPath,
                      ScriptedResponse::json(500, R"({"code":"XX000","message":"journal down"})"));
    // The successful toggle reloaded the list; wait for the rows of that reload.
    ASSERT_TRUE(waitFor([&] { return sent("GET") >= 2 && shownOnce(u"journalVisibility-j1"_s); }));
    click(u"journalVisibility-j1"_s);
    ASSERT_TRUE(waitFor([&] {
        // The clock is manual, so the pause ends only because each poll moves it on; without this
        // the message would not appear.
        backend.clock.advance(50ms); // the error haptic's pause
        return snackText().startsWith(kJournalUpdateFailed + u": "_s);
    }));
    // The server's own message follows the fixed text and the colon.
    EXPECT_TRUE(snackText().contains(u"journal down"_s)) << snackText().toStdString();
}

TEST_F(JournalCardTest, DeleteAsksFirst) {
    showCard();
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    // Looks the row up anew on each call, since it is used twice, and returns once the
    // confirmation is on screen. The event carries the position both within the row and on the
    // screen, as a real right click does.
    const auto rightClick = [&] {
        QWidget& row = find(u"journalEntry-j1"_s);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&row, &event);
        EXPECT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"dialogConfirm"_s).isEmpty(); }));
    };
    rightClick();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"knife_journal_delete"_s));
    click(u"dialogCancel"_s);
    // After cancelling, events are drained before the count, so a delete sent in spite of it would
    // be noticed.
    test::drainEvents();
    EXPECT_EQ(sent("DELETE"), 0);
    rightClick();
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return sent("DELETE") == 1; }));
    // The delete must name the entry that was clicked, which is the second in the list and not the
    // first.
    EXPECT_TRUE(lastOf("DELETE").decodedQuery().contains(u"id=eq.j1"_s));
    // The delete ends with its feedback; the write must not outlive the test's clock and backend.
    EXPECT_TRUE(waitFor([&] { return haptics->feedbacks() == std::vector{HapticFeedback::MediumImpact}; }));
}

} // namespace
} // namespace dadav
