// SPDX-License-Identifier: GPL-3.0-or-later
// The newsletter's rules on a 1 MiB HTML body (the HTML-to-text rule, and the plain-text and body
// rules on 1 MiB of typed text), the preview of a 200 KiB body with 50 images to its first frame, and
// the giveaway management screen over 1,000 cards to its first painted frame and a scrolled frame,
// offscreen at 1280x800.
#include "bench/widget_bench.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/giveaways/admin_giveaways_repository.h"
#include "features/admin/giveaways/ui/admin_giveaways_screen.h"
#include "features/admin/newsletter/admin_email_text.h"
#include "features/admin/newsletter/newsletter_body.h"
#include "features/admin/newsletter/ui/newsletter_preview.h"

#include <nlohmann/json.hpp>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace dadav;

// About 1 MiB of a newsletter's mark-up: paragraphs with links and bold text, lists, tables, images
// and a hidden preheader.
QString megabyteHtml() {
    QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>"
                                  "<div style=\"display:none\">Preheader text</div>");
    // Numbers the sections. The number replaces every %1 in the block, so each section has its own
    // heading, link and image address.
    int i = 0;
    // The size counts UTF-16 units, which equal bytes for this plain ASCII text. The last section
    // may run past the limit.
    while (html.size() < 1024 * 1024) {
        html += QStringLiteral(
                    "<h2>Section %1</h2><p>New arrivals this week: <b>folding knives</b>, "
                    "<a href=\"https://shop.example/item/%1\">see the listing</a> and "
                    "<a href=\"https://shop.example/\">https://shop.example/</a>.</p>"
                    "<ul><li>First &amp; foremost</li><li>Second item</li></ul>"
                    "<table><tr><td>Steel</td><td>M390</td></tr><tr><td>Length</td><td>8 cm</td></tr></table>"
                    "<p><img src=\"https://cdn.example/%1.png\" alt=\"Knife %1\"></p>")
                    .arg(i++);
    }
    return html + QStringLiteral("</body></html>");
}

// The input is built once before the loop, so only the conversion to text is timed.
void BM_AdminEmailText1MiB(benchmark::State& state) {
    const QString html = megabyteHtml();
    // Lives outside the loop so that the length of the last result can be reported afterwards.
    std::size_t chars = 0;
    for (auto _ : state) {
        const QString text = adminEmailText(html);
        chars = std::size_t(text.size());
        // Keeps the compiler from dropping a conversion whose result is otherwise hardly used.
        benchmark::DoNotOptimize(text.constData());
    }
    // Reports the input in UTF-8 bytes, next to the output in characters.
    state.counters["input_bytes"] = double(html.toUtf8().size());
    state.counters["text_chars"] = double(chars);
}
BENCHMARK(BM_AdminEmailText1MiB)->Unit(benchmark::kMillisecond)->Iterations(20);

// The typed text holds an ampersand, angle brackets, quotes, single line breaks and blank lines,
// so the characters that are special in HTML turn up all through the input.
void BM_NewsletterBody1MiB(benchmark::State& state) {
    QString typed;
    while (typed.size() < 1024 * 1024)
        typed += QStringLiteral("A line of news & a <tag> with \"quotes\".\nAnother line.\n\n");
    // Twenty equal images; their address has an ampersand in its query, a character that is
    // special in HTML too.
    const std::vector<NewsletterImage> images(
        20, NewsletterImage{QStringLiteral("A knife"), QStringLiteral("https://cdn.example/a.png?w=1&h=2")});
    for (auto _ : state) {
        const QString body = newsletterBodyHtml(typed, false, images);
        benchmark::DoNotOptimize(body.constData());
    }
}
BENCHMARK(BM_NewsletterBody1MiB)->Unit(benchmark::kMillisecond)->Iterations(20);

// The preview of a 200 KiB body with 50 images to its first painted frame; the images arrive later
// (their addresses answer nothing here).
void BM_NewsletterPreview200KiB50Images(benchmark::State& state) {
    QString body;
    int i = 0;
    while (body.size() < 200 * 1024) {
        body += QStringLiteral(
                    "<h2>Section %1</h2><p>New arrivals: <b>folding knives</b> and <i>fixed blades</i>, "
                    "<a href=\"https://shop.example/%1\">see them</a>.</p><ul><li>One</li><li>Two</li></ul>")
                    .arg(i);
        // Only the first 50 sections get an image. A section is under 300 characters, so the body
        // has far more than 50 of them and the count of images is reached.
        if (i < 50)
            body += QStringLiteral("<p><img src=\"https://cdn.invalid/%1.png\" alt=\"Knife %1\"></p>").arg(i);
        // Raised at the end because the section and its image use the same number.
        ++i;
    }
    // The container and the content are made once and shared by all passes; only the preview
    // itself is new each time.
    ProviderContainer container;
    const NewsletterPreviewContent content{.subject = QStringLiteral("Spring dispatch"),
                                           .preheader = QStringLiteral("New arrivals"),
                                           .bodyHtml = body,
                                           .operational = false,
                                           .siteDomain = QStringLiteral("dadav.example")};
    for (auto _ : state) {
        NewsletterPreview preview(container, content);
        preview.resize(760, 700);
        preview.show();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, preview);
        // Hiding the window is kept out of the measured time.
        state.PauseTiming();
        preview.hide();
        state.ResumeTiming();
    }
    state.counters["body_chars"] = double(body.size());
}
BENCHMARK(BM_NewsletterPreview200KiB50Images)->Unit(benchmark::kMillisecond)->Iterations(5);

// Makes rows of mixed state from the index alone, so each run gets the same list. Even rows ended
// in 2025 and odd rows end in 2099; every third row also has a drawn winner, so row 0 is ended
// with a winner, row 2 ended without one and row 3 has a winner and a far end date.
std::vector<AdminGiveaway> giveaways(int count) {
    std::vector<AdminGiveaway> out;
    out.reserve(std::size_t(count));
    const Json counts = Json::object();
    const Json none = Json::object();
    for (int i = 0; i < count; ++i) {
        Json row = {{"id", QStringLiteral("g%1").arg(i).toStdString()},
                    {"title", QStringLiteral("Giveaway %1").arg(i).toStdString()},
                    {"prize", "A folding knife with a titanium handle"},
                    {"starts_at", "2025-01-01T00:00:00Z"},
                    {"ends_at", i % 2 ? "2099-01-01T00:00:00Z" : "2025-02-01T00:00:00Z"},
                    {"prize_value_usd", 150}};
        if (i % 3 == 0) {
            row["winner_user_id"] = QStringLiteral("u%1").arg(i).toStdString();
            row["winner_name"] = "Winner";
            row["winner_drawn_at"] = "2025-02-02T00:00:00Z";
        }
        // The row is moved because it is built anew on each pass; the empty objects are shared by
        // all rows and must stay usable.
        out.emplace_back(std::move(row), counts, none, none, none);
    }
    return out;
}

// Holds the giveaways and a container whose providers are overridden, so that the screen gets
// granted access and this list without asking a repository. The list is declared before the
// container because members are initialised in that order and the override copies the list.
// Swapping the two would copy a list that does not exist yet.
struct GiveawayScreenFixture {
    explicit GiveawayScreenFixture(int count)
        : list(giveaways(count))
        , container({
              overrideWithValue(adminAccessProvider, AdminAccess::Granted),
              overrideWith(
                  adminGiveawaysProvider,
                  [list = list](Ref&) -> QCoro::Task<std::vector<AdminGiveaway>> { co_return list; }),
          }) {
        (void)container.read(adminGiveawaysProvider);
        // Reading the provider starts its task; a few rounds of the event loop let the result
        // arrive before a screen is built on it.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<AdminGiveaway> list;
    ProviderContainer container;
};

// Finds the list by its object name at any depth. It gives null until the screen has created the
// list, which is what the waiting loops below test, so the name must match the one the screen
// sets.
QAbstractScrollArea* listOf(QWidget& screen) {
    return screen.findChild<QAbstractScrollArea*>(QStringLiteral("adminGiveawaysList"));
}

// Construction, the held list arriving, layout and the first frame.
void BM_AdminGiveaways1000CardsFirstFrame(benchmark::State& state) {
    // Built before the loop, so making 1,000 giveaways is not part of the measured time.
    GiveawayScreenFixture fixture(1000);
    for (auto _ : state) {
        AdminGiveawaysScreen screen(fixture.container);
        screen.resize(1280, 800);
        screen.show();
        // Runs the event loop until the list widget exists.
        while (!listOf(screen))
            QCoreApplication::processEvents();
        // One more round handles events posted while the list was being created, before the frame
        // is painted.
        QCoreApplication::processEvents();
        QImage frame = bench::windowFrame();
        bench::paintFrame(frame, screen);
        state.PauseTiming();
        screen.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AdminGiveaways1000CardsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of scrolling: the list moved by a screenful and painted again.
void BM_AdminGiveaways1000CardsScrollFrame(benchmark::State& state) {
    // The fixture and the screen are set up once and stay for the whole run, so the loop measures
    // scrolling and painting without construction.
    GiveawayScreenFixture fixture(1000);
    AdminGiveawaysScreen screen(fixture.container);
    screen.resize(1280, 800);
    screen.show();
    while (!listOf(screen))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Fetched only after the wait above, since the list is null before that.
    QScrollBar* bar = listOf(screen)->verticalScrollBar();
    QImage frame = bench::windowFrame();
    int step = 0;
    for (auto _ : state) {
        // Moves 700 further each pass and wraps round at the end: with a maximum of 1500 the
        // positions are 700, 1400, then 2100 % 1500 = 600. The lower bound of 1 avoids a remainder
        // by zero when there is nothing to scroll.
        bar->setValue((++step * 700) % std::max(1, bar->maximum()));
        // Lets work that the scroll has posted run before the frame is painted, and counts it in
        // the time.
        QCoreApplication::processEvents();
        bench::paintFrame(frame, screen);
    }
}
BENCHMARK(BM_AdminGiveaways1000CardsScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
