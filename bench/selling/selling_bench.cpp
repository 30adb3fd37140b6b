// SPDX-License-Identifier: GPL-3.0-or-later
// `buildListing` for the six venues over 10,000 generated items with every spec row and notes, and
// an ownership record of 1,000 events read from its reply, each rated, then summarised.
#include "features/selling/listing_texts.h"
#include "features/selling/provenance_records.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace dadav;

// Measures two separate pieces of selling code on data generated before the timed loops. The first
// builds a listing for each pairing of an item with a venue from this array and adds up the body
// lengths. The second turns one prepared JSON reply into events, rates them and writes their
// summary, so a pass covers the whole way from parsed reply to text. Both hand their results to
// DoNotOptimize so that the work can't be dropped.
const char* const kVenues[] = {"case", "bladeforums", "reddit_knife_swap", "whatnot", "facebook", "generic"};

// Values cycle with the index, so neighbouring items differ while every run gets the same data.
// Item 5, for example, is "Brand 5", "Model 5", shelf_queen, S30V, 75 mm long, 3.5 mm thick and 85
// g.
std::vector<Knife> items10000() {
    static const char* const conditions[] = {"mint",      "like_new", "excellent",
                                             "very_good", "user",     "shelf_queen"};
    std::vector<Knife> items;
    items.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) {
        Knife k;
        k.brand = QStringLiteral("Brand %1").arg(i % 97);
        k.model = QStringLiteral("Model %1").arg(i);
        k.variant = QStringLiteral("Sprint run");
        k.condition = QString::fromLatin1(conditions[i % 6]);
        k.bladeSteel = i % 2 ? QStringLiteral("S30V") : QStringLiteral("magnacut");
        k.bladeLengthMm = 70 + i % 40;
        // Dividing by 10.0 keeps the fraction, giving 3.0 to 3.9; an integer division would make
        // every blade 3 mm.
        k.bladeThicknessMm = 3 + (i % 10) / 10.0;
        k.bladeGrind = QStringLiteral("full_flat");
        k.bladeShape = QStringLiteral("drop_point");
        k.bladeFinish = QStringLiteral("stonewash");
        k.handleMaterial = QStringLiteral("carbon_fiber");
        k.scaleColor = QStringLiteral("black");
        k.lockType = QStringLiteral("liner_lock");
        k.opener = QStringLiteral("flipper_tab");
        k.bearings = QStringLiteral("ceramic_ball");
        k.weightG = 80 + i % 60;
        items.push_back(std::move(k));
    }
    return items;
}

void BM_BuildListingSixVenues10000(benchmark::State& state) {
    const std::vector<Knife> items = items10000();
    const ListingOptions options{
        .price = 249.5,
        .currency = QStringLiteral("EUR"),
        .trades = true,
        .shipping = QStringLiteral("Shipped CONUS"),
        .payment = QStringLiteral("PayPal G&S"),
        .notes = QStringLiteral("Includes original pouch, sharpened once on a fine stone.")};
    // Converted ahead of the loop, so the timing holds no conversion of the venue names.
    std::vector<QString> venues;
    for (const char* venue : kVenues)
        venues.push_back(QString::fromLatin1(venue));
    for (auto _ : state) {
        qsizetype length = 0;
        for (const Knife& item : items) {
            for (const QString& venue : venues)
                length += buildListing(item, venue, options).body.size();
        }
        benchmark::DoNotOptimize(length);
    }
    // 10,000 items times six venues. The number is written out, so it has to change along with
    // kVenues or the item count.
    state.SetItemsProcessed(state.iterations() * 60'000);
}
BENCHMARK(BM_BuildListingSixVenues10000)->Unit(benchmark::kMillisecond);

// Builds a reply whose fields vary at different rates, so that events of one kind still differ.
// Event 11 is a transfer (11 % 5 = 1) to "Buyer", claimed (11 % 10 = 1), dated 2021-05-03 and
// created in 2024. Event 16 is also a transfer to "Buyer", but 16 % 10 = 6 leaves it unclaimed.
// The day runs from 1 to 9, which is why a fixed "0" in front of it is enough. Every third event,
// starting with event 0, is created in 2021, soon after it occurred.
Json chainReply1000() {
    Json reply = Json::array();
    static const char* const kinds[] = {"minted", "transfer", "claim", "attestation", "gap_declared"};
    for (int i = 0; i < 1000; ++i) {
        reply.push_back(Json{{"id", "e" + std::to_string(i)},
                             {"seq", i + 1},
                             {"kind", kinds[i % 5]},
                             {"actor_handle", "member" + std::to_string(i % 17)},
                             {"actor_display_name", "Member"},
                             {"counterparty_ref", nullptr},
                             {"counterparty_label", i % 5 == 1 ? Json("Buyer") : Json()},
                             {"counterparty_claimed", i % 10 == 1},
                             {"occurred_on", "2021-05-0" + std::to_string(1 + i % 9)},
                             {"note", "Boxed, with papers."},
                             {"supersedes_event_id", nullptr},
                             {"event_hash", "ab12cd34"},
                             {"created_at", i % 3 ? "2024-06-01T10:00:00Z" : "2021-06-01T10:00:00Z"}});
    }
    return reply;
}

// The reply is already parsed JSON here, so reading its text is not part of the time. The records
// are built anew in each pass, because their construction is one of the steps measured.
void BM_ChainOf1000ReadRatedSummarised(benchmark::State& state) {
    const Json reply = chainReply1000();
    for (auto _ : state) {
        const std::vector<ProvenanceEvent> events = provenanceEventsOf(reply);
        int confirmed = 0;
        // The comparison adds 1 or 0, which makes the sum the number of confirmed events.
        for (const ProvenanceEvent& event : events)
            confirmed += confidenceOf(event) == ProvenanceConfidence::confirmed;
        const QString summary = provenanceSummary(events);
        benchmark::DoNotOptimize(confirmed);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ChainOf1000ReadRatedSummarised)->Unit(benchmark::kMicrosecond);

} // namespace

// The library's own main creates no Qt application object, so code added here can't rely on timers
// or queued calls.
BENCHMARK_MAIN();
