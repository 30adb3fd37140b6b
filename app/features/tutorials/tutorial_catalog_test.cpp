// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue file's rules in their order, the filter, and the fetch's failures.
#include "features/tutorials/tutorial_catalog.h"
#include "features/tutorials/tutorial_providers.h"

#include "core/http/http_client.h"
#include "testing/piece_server.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the validation rules, the search filter and the loading of the tutorial catalogue.
// `video` and `catalogue` build a small valid file as JSON, and the cases alter a copy of it
// before handing it to `TutorialCatalog::fromJson`. The load cases serve the same JSON from a
// local `PieceServer` through `loadTutorialCatalog`, so the status check, the parsing and the
// validation run as one path. The messages and exception types expected here also fix the order in
// which the checks are made.
Json video(const std::string& videoId, const std::string& platform = "web",
           const std::string& category = "labels", const std::string& title = "Print labels",
           const std::string& description = "Sheets and sizes") {
    return Json{{"id", "t-" + videoId},       {"videoId", videoId},   {"title", title},
                {"description", description}, {"platform", platform}, {"category", category}};
}

// The valid base for the cases: two categories and one video in each, with ids of 11 characters.
// An edit that breaks one field of it therefore breaks one rule, unless the case sets out to break
// two.
Json catalogue() {
    return Json{{"version", 1},
                {"artwork", "/tutorials/header.png"},
                {"categories", Json::array({Json{{"id", "labels"}, {"label", "Labels"}},
                                            Json{{"id", "vaults"}, {"label", "Sub-vaults"}}})},
                {"videos", Json::array({video("aaaaaaaaaa1"), video("bbbbbbbbbb2", "iphone", "vaults")})}};
}

// Each case applies one edit to the valid file and expects either acceptance or the exact message
// of the rule broken. The cases with two broken rules pin the order of the checks: categories,
// then videos, then artwork.
TEST(TutorialCatalog, TheFirstBrokenRuleNamesTheMessage) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* message; // null: valid
    };
    const std::vector<Case> cases{
        {"valid", [](Json&) {}, nullptr},
        {"version 1.0 is 1", [](Json& c) { c["version"] = 1.0; }, nullptr},
        {"empty arrays",
         [](Json& c) {
             // Both lists are emptied together, because a video whose category is not in the list
             // is refused, as the "unknown category" case shows.
             c["videos"] = Json::array();
             c["categories"] = Json::array();
         },
         nullptr},
        {"version 2", [](Json& c) { c["version"] = 2; }, "Invalid tutorial catalog"},
        {"version as text", [](Json& c) { c["version"] = "1"; }, "Invalid tutorial catalog"},
        {"videos not an array", [](Json& c) { c["videos"] = Json::object(); }, "Invalid tutorial catalog"},
        {"no categories", [](Json& c) { c.erase("categories"); }, "Invalid tutorial catalog"},
        {"category without label", [](Json& c) { c["categories"][1].erase("label"); },
         "Invalid tutorial category"},
        {"category not an object", [](Json& c) { c["categories"].push_back("x"); },
         "Invalid tutorial category"},
        {"id of 10 characters", [](Json& c) { c["videos"][0]["videoId"] = "aaaaaaaaaa"; },
         "Invalid tutorial video"},
        {"id with a dot", [](Json& c) { c["videos"][0]["videoId"] = "aaaaaaaaa.1"; },
         "Invalid tutorial video"},
        {"id with - and _", [](Json& c) { c["videos"][0]["videoId"] = "a-b_c-d_e-f"; }, nullptr},
        {"same id twice", [](Json& c) { c["videos"][1]["videoId"] = "aaaaaaaaaa1"; },
         "Invalid tutorial video"},
        {"unknown category", [](Json& c) { c["videos"][0]["category"] = "wheel"; }, "Invalid tutorial video"},
        {"other platform", [](Json& c) { c["videos"][0]["platform"] = "android"; }, "Invalid tutorial video"},
        {"entry id missing", [](Json& c) { c["videos"][0].erase("id"); }, "Invalid tutorial video"},
        {"title a number", [](Json& c) { c["videos"][0]["title"] = 3; }, "Invalid tutorial video"},
        {"artwork elsewhere", [](Json& c) { c["artwork"] = "/images/header.png"; },
         "Invalid tutorial artwork"},
        {"artwork absolute", [](Json& c) { c["artwork"] = "https://elsewhere.test/tutorials/a.png"; },
         "Invalid tutorial artwork"},
        {"bad video before bad artwork",
         [](Json& c) {
             // The artwork and a video are both wrong here, and the video's message has to win, so
             // the artwork is checked after the videos.
             c["artwork"] = "/x.png";
             c["videos"][0]["platform"] = "tv";
         },
         "Invalid tutorial video"},
        {"bad category before bad video",
         [](Json& c) {
             // The category id becomes a number and the video's platform an unknown one. The
             // category's message is expected, so the categories are checked before the videos
             // that refer to them.
             c["categories"][0]["id"] = 1;
             c["videos"][0]["platform"] = "tv";
         },
         "Invalid tutorial category"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file for each case keeps one edit from leaking into the next.
        Json file = catalogue();
        c.edit(file);
        if (!c.message) {
            // The cast to void drops the result on purpose, since `fromJson` is marked nodiscard.
            EXPECT_NO_THROW((void)TutorialCatalog::fromJson(file));
            continue;
        }
        try {
            (void)TutorialCatalog::fromJson(file);
            // Reached when the broken file is accepted. It records a failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const TutorialCatalogError& error) {
            // Compares the characters, not the pointers. An exception of another type is not
            // caught here and fails the test as a whole.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(TutorialCatalog, KeepsFileOrderAndARepeatedCategoryTakesTheLaterLabel) {
    Json file = catalogue();
    // A third entry that reuses the id "labels" with another label.
    file["categories"].push_back(Json{{"id", "labels"}, {"label", "Label printing"}});
    const TutorialCatalog catalog = TutorialCatalog::fromJson(file);
    // The repeat changes the label in the place of the first entry and adds no third one. ASSERT
    // stops the test here if the size is wrong, because the next lines index into the list.
    ASSERT_EQ(catalog.categories().size(), 2u);
    EXPECT_EQ(catalog.categories()[0], std::make_pair(u"labels"_s, u"Label printing"_s));
    ASSERT_EQ(catalog.videos().size(), 2u);
    EXPECT_EQ(catalog.videos()[1].platformLabel(), u"Phone"_s);
    EXPECT_EQ(catalog.videos()[0].platformLabel(), u"Web"_s);
    const QUrl watch = catalog.videos()[0].youtubeUri();
    EXPECT_EQ(watch.scheme(), u"https"_s);
    // Comparing the whole query shows that `v` is its one parameter.
    EXPECT_EQ(watch.query(), u"v=aaaaaaaaaa1"_s);
}

// Runs queries over four videos chosen so that the searched texts, the platform label and the
// category each decide at least one result.
TEST(TutorialCatalog, FiltersByTermsDeviceAndTopicButNotByCategoryLabels) {
    Json file = catalogue();
    // "labels" stands in the first video's title and in the second's description. The fourth is
    // filed under the category "labels" but says the word nowhere in its texts, so it shows that a
    // category id is not searched.
    file["videos"] = Json::array({video("aaaaaaaaaa1", "web", "labels", "Print labels"),
                                  video("bbbbbbbbbb2", "iphone", "labels", "Scan", "Phone labels in seconds"),
                                  video("ccccccccccc", "iphone", "vaults", "Move items", "Between vaults"),
                                  video("ddddddddddd", "iphone", "labels", "Wheel", "Spin it")});
    const TutorialCatalog catalog = TutorialCatalog::fromJson(file);
    // Reduces a result to its ids in order, so a comparison checks the order as well as the
    // membership.
    const auto ids = [&catalog](const QString& query, const QString& platform, const QString& category) {
        QStringList found;
        for (const TutorialVideo& v : catalog.filter(query, platform, category))
            found << v.videoId();
        return found;
    };
    struct Case {
        QString query, platform, category;
        QStringList ids;
    };
    // In "  PHONE   labels " the case and the extra spaces do not count. "phone" matches the label
    // of the three iphone videos, and "labels" then leaves just the second, whose description
    // holds it.
    const std::vector<Case> cases{
        {u""_s, u"all"_s, u"all"_s, {u"aaaaaaaaaa1"_s, u"bbbbbbbbbb2"_s, u"ccccccccccc"_s, u"ddddddddddd"_s}},
        {u"  PHONE   labels "_s, u"all"_s, u"all"_s, {u"bbbbbbbbbb2"_s}},
        {u"labels"_s, u"web"_s, u"all"_s, {u"aaaaaaaaaa1"_s}},
        {u""_s, u"iphone"_s, u"vaults"_s, {u"ccccccccccc"_s}},
        {u"sub-vaults"_s, u"all"_s, u"all"_s, {}}, // only a category's label says it
        {u""_s, u"web"_s, u"vaults"_s, {}},
    };
    for (const Case& c : cases) {
        // All three keys go into the trace, since several cases share an empty query.
        SCOPED_TRACE(c.query.toStdString() + "/" + c.platform.toStdString() + "/" + c.category.toStdString());
        EXPECT_EQ(ids(c.query, c.platform, c.category), c.ids);
    }
}

// Fetches from a server of its own answering `status` and `pieces`: the head with the first piece,
// then the next piece (or the end once all are out).
TutorialCatalog loadFrom(int status, QList<QByteArray> pieces, std::chrono::milliseconds deadline,
                         QByteArray* head = nullptr) {
    // The server lives inside the call, so each load has its own script and request count.
    test::PieceServer server;
    server.script(status, std::move(pieces));
    // A QCoro task starts running when it is called, so the request is under way before the wait
    // below, which turns the event loop until the server has seen it.
    auto task = loadTutorialCatalog(std::make_shared<HttpClient>(), server.url(), deadline);
    (void)test::processEventsUntil([&] { return server.requestCount() > 0; }, std::chrono::seconds(5));
    // With a single piece this ends the response. With more pieces the response stays unfinished,
    // which is how the deadline case is made.
    server.sendNext();
    // A failed load throws from here, and `head` is then left as it was.
    TutorialCatalog catalog = test::runTask(std::move(task));
    if (head)
        *head = server.lastHead();
    return catalog;
}

TEST(TutorialCatalogLoad, FailsAsUnavailableForABadStatusABadBodyOrTheDeadline) {
    QByteArray head;
    EXPECT_EQ(loadFrom(200, {QByteArray::fromStdString(catalogue().dump())}, std::chrono::seconds(5), &head)
                  .videos()
                  .size(),
              2u);
    // The path comes from resolving the catalogue's address against the server's URL.
    EXPECT_TRUE(head.startsWith("GET /tutorials/catalog.json "));

    // The 404 carries a valid catalogue, so the status alone has to cause the failure. "[1]" is
    // valid JSON but not an object, and "{not json" does not parse.
    for (const auto& [status, body] : std::vector<std::pair<int, QByteArray>>{
             {404, QByteArray::fromStdString(catalogue().dump())}, {200, "[1]"}, {200, "{not json"}}) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_THROW((void)loadFrom(status, {body}, std::chrono::seconds(5)), TutorialCatalogUnavailable);
    }
    // Well-formed JSON that breaks a rule keeps the validation error's type and is not turned into
    // `TutorialCatalogUnavailable`.
    EXPECT_THROW((void)loadFrom(200, {QByteArray::fromStdString(Json{{"version", 2}}.dump())},
                                std::chrono::seconds(5)),
                 TutorialCatalogError);
    // The head arrives, the rest never does: the whole request's deadline ends it.
    EXPECT_THROW((void)loadFrom(200, {"{\"version\":", "1}", "x"}, std::chrono::milliseconds(300)),
                 TutorialCatalogUnavailable);
}

} // namespace
} // namespace dadav
