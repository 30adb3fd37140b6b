// SPDX-License-Identifier: GPL-3.0-or-later
// A 10,000-item collection as the backend returns it: JSON text to Knife records, and the write
// maps back to JSON text. The floor is simdjson walking every value of the same bytes; each read
// reports its ratio to it, and the heap its 10,000 records hold.
#include "bench/bench_tasks.h"
#include "core/offline/offline_cache_store.h"
#include "data/knife.h"
#include "data/record_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 10'000;

// Every column filled the way a well-kept collection fills them, with the label join and specs.
std::string collectionText() {
    static const std::string text = [] {
        const char* categories[] = {"knife", "knife", "knife", "flashlight",
                                    "watch", "pen",   "Zippo", "multitool"};
        dadav::Json list = dadav::Json::array();
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            dadav::Json row = dadav::Json::object();
            row["id"] = "6f1c2a9e-0000-4000-8000-" + std::string(12 - n.size(), '0') + n;
            row["user_id"] = "2b7d9c41-5e3a-4f0b-9c1d-7a8e6f5d4c3b";
            row["sub_vault_id"] = i % 3 ? dadav::Json(nullptr) : dadav::Json("sv-" + std::to_string(i % 7));
            row["category"] = categories[i % 8];
            row["brand"] = i % 2 ? "Chris Reeve" : "Spyderco";
            row["model"] = "Model " + n;
            row["blade_steel"] = i % 2 ? "S45VN" : "CPM MagnaCut";
            row["variant"] = "Large, micarta inlay";
            row["serial_number"] = "SN-" + n;
            row["year_of_make"] = 2000 + i % 25;
            row["blade_shape"] = "drop_point";
            row["blade_length_mm"] = 80 + (i % 40) * 0.5;
            row["blade_thickness_mm"] = 3.5;
            row["blade_grind"] = "hollow";
            row["handle_material"] = "titanium";
            row["handle_length_mm"] = 110.0;
            row["weight_g"] = i % 5 ? dadav::Json(98.5) : dadav::Json(120);
            for (const char* key :
                 {"blade_finish", "blade_color", "scale_color", "damascus_pattern", "pocket_clip",
                  "clip_material", "backspacer_material", "pivot_collar_material", "inlay_material"})
                row[key] = i % 4 ? dadav::Json(nullptr) : dadav::Json("stonewash");
            row["lock_type"] = "frame_lock";
            row["opener"] = dadav::Json::array({"thumb_stud", "flipper"});
            row["bearings"] = "ceramic";
            row["condition"] = "mint";
            row["has_box"] = i % 2 == 0;
            row["box_condition"] = "good";
            row["quantity"] = 1;
            row["purchase_price"] = 450.0 + i % 100;
            row["shipping_cost"] = 12.5;
            row["tax_paid"] = 36.0;
            row["msrp"] = 495;
            row["purchase_currency"] = "USD";
            row["acquired_date"] = "2024-03-05";
            row["acquired_from"] = "Dealer";
            row["inventory_no"] = i + 1;
            row["label_code"] = "AB12CD";
            row["reference_number"] = "ORD-" + n;
            row["receipt_url"] = "receipts/2b7d9c41/" + n + ".pdf";
            row["source_url"] = "https://dealer.example/item/" + n;
            for (const char* key :
                 {"sold_at", "sold_currency", "sold_to", "sold_via", "sold_notes", "for_sale_at",
                  "ask_currency", "ask_kind", "ask_note", "provenance_item_id", "best_in_show_week"})
                row[key] = nullptr;
            for (const char* key : {"sold_price", "sold_fees", "sold_shipping", "ask_price"})
                row[key] = nullptr;
            row["value_source"] = "market";
            row["current_value"] = 520.0;
            row["current_value_low"] = 480.0;
            row["current_value_high"] = 560.0;
            row["value_sample_size"] = 14;
            row["value_updated_at"] = "2026-01-01T12:00:00.123456+00:00";
            row["retail_price"] = 495.0;
            row["notes"] = "Carried on the trip; slight wear on the clip.";
            row["rating_price"] = 4;
            row["rating_value"] = 5;
            row["rating_quality"] = 5;
            row["ratings_public"] = false;
            row["tags"] = dadav::Json::array({"edc", "grail"});
            row["knife_labels"] = dadav::Json::array(
                {dadav::Json{{"labels", {{"id", "l1"}, {"name", "Users"}, {"color", "sky"}}}},
                 dadav::Json{{"labels", {{"id", "l2"}, {"name", "grails"}, {"color", "amber"}}}}});
            row["is_favorite"] = i % 10 == 0;
            row["is_archived"] = false;
            row["exclude_from_leaderboard"] = false;
            row["showcase_hidden"] = nullptr;
            row["public_note"] = nullptr;
            row["cover_image_url"] = "https://cdn.example/knife-covers/" + n + ".jpg";
            row["cover_image_shareable"] = true;
            row["enriched_at"] = nullptr;
            row["created_at"] = "2024-03-05T10:20:30.123456+00:00";
            row["updated_at"] = "2025-11-30T08:00:00.654321+00:00";
            row["specs"] = i % 8 == 3
                               ? dadav::Json{{"max_lumens", 1200}, {"battery", "21700"}, {"throw_m", 250.0}}
                               : dadav::Json::object();
            list.push_back(std::move(row));
        }
        return dadav::dumpJsonText(list);
    }();
    return text;
}

// Seconds per read of the floor, measured once per run so that every read can report its ratio.
double floorSeconds();

// Touches every value so that nothing the parser defers is left unread.
std::size_t walk(simdjson::ondemand::value value) {
    using simdjson::ondemand::json_type;
    std::size_t sum = 0;
    switch (value.type().value()) {
    case json_type::array:
        for (auto item : value.get_array())
            sum += walk(item.value());
        break;
    case json_type::object:
        for (auto field : value.get_object()) {
            sum += field.unescaped_key().value().size();
            sum += walk(field.value());
        }
        break;
    case json_type::number:
        sum += std::size_t(value.get_double().value() != 0.0);
        break;
    case json_type::string:
        sum += value.get_string().value().size();
        break;
    case json_type::boolean:
        sum += std::size_t(value.get_bool().value());
        break;
    case json_type::null:
        sum += std::size_t(value.is_null());
        break;
    }
    return sum;
}

std::size_t walkDocument(simdjson::ondemand::parser& parser, const simdjson::padded_string& text) {
    simdjson::ondemand::document doc = parser.iterate(text);
    std::size_t sum = 0;
    for (auto item : doc.get_array())
        sum += walk(item.value());
    return sum;
}

double floorSeconds() {
    static const double seconds = [] {
        const simdjson::padded_string text(collectionText());
        simdjson::ondemand::parser parser;
        double best = 1e9;
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(walkDocument(parser, text));
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// The ratio of a read's mean time to the floor's best, and the megabytes of heap `build` leaves
// held (the records), beside the process's peak resident size so far.
template <typename Build>
void reportAgainstFloor(benchmark::State& state, double secondsPerRead, Build build) {
    state.counters["x_floor"] = secondsPerRead / floorSeconds();
    // Heap in use, large blocks (mapped on their own) included.
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = inUse();
    auto held = build();
    const std::size_t after = inUse();
    benchmark::DoNotOptimize(held.data());
    state.counters["records_heap_MB"] = double(after - before) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1e3;
}

std::vector<dadav::Knife> readAll(const dadav::Json& list) {
    std::vector<dadav::Knife> knives;
    knives.reserve(list.size());
    for (const dadav::Json& row : list)
        knives.push_back(dadav::Knife::fromJson(row));
    return knives;
}

// Parse plus conversion: what a list load costs.
void BM_ReadKnifeListFromText(benchmark::State& state) {
    const std::string text = collectionText();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto knives = readAll(dadav::parseJson(std::string_view(text)));
        benchmark::DoNotOptimize(knives.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
    state.counters["text_MB"] = double(text.size()) / 1e6;
    reportAgainstFloor(state, elapsed.count() / double(state.iterations()),
                       [&] { return readAll(dadav::parseJson(std::string_view(text))); });
}
BENCHMARK(BM_ReadKnifeListFromText)->Unit(benchmark::kMillisecond);

// The single pass: the same bytes straight to records, which must be the records the parsed document
// gives, every one equal.
void BM_ReadKnifeRowsSinglePass(benchmark::State& state) {
    const std::string text = collectionText();
    {
        const std::vector<dadav::Knife> expected = readAll(dadav::parseJson(std::string_view(text)));
        const std::vector<dadav::Knife> read = dadav::readKnifeRows(std::string_view(text));
        if (read != expected) {
            state.SkipWithError("the single pass reads other records than the parsed document");
            return;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto knives = dadav::readKnifeRows(std::string_view(text));
        benchmark::DoNotOptimize(knives.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
    state.counters["record_bytes"] = double(sizeof(dadav::Knife));
    reportAgainstFloor(state, elapsed.count() / double(state.iterations()),
                       [&] { return dadav::readKnifeRows(std::string_view(text)); });
}
BENCHMARK(BM_ReadKnifeRowsSinglePass)->Unit(benchmark::kMillisecond);

// The list read's entry point: the bytes as a file or an answer holds them, read on a worker while
// the calling thread waits. The CPU column is the calling thread's own time: what the UI thread pays.
void BM_ReadKnifeRowsFromBytesOnWorker(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(collectionText());
    for (auto _ : state) {
        // Waited for as the event loop waits: a QFuture's own wait would run the work on this thread.
        std::promise<std::vector<dadav::Knife>> promise;
        std::future<std::vector<dadav::Knife>> read = promise.get_future();
        (void)QtConcurrent::run([&bytes, &promise] { promise.set_value(dadav::readKnifeRows(bytes)); });
        auto knives = read.get();
        benchmark::DoNotOptimize(knives.data());
        // Dropping a list is the holder's business whenever it lets go, not part of the read.
        state.PauseTiming();
        knives = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(BM_ReadKnifeRowsFromBytesOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list read of a stored 10,000-item collection, from the entry file to records, as the snapshot
// cache's file worker does it (here inline, without an application object: all of it is worker time,
// the UI thread only receives the finished records). `Old` parses the whole entry into a document and
// converts its rows; `New` hands the data's text to the single-pass reader.
struct StoredCollection {
    StoredCollection()
        : store(std::filesystem::path(folder.path().toStdString()), hooks(), clock) {
        auto write = store.writeJson(kMember, kKey, dadav::parseJson(collectionText()));
        if (QCoreApplication::instance())
            (void)QCoro::waitFor(write);
        else
            (void)dadav::bench::finished(std::move(write));
    }
    static dadav::OfflineCacheHooks hooks() {
        return {.isCurrentUser = [](const QString&) { return true; },
                .isOfflineAccessEnabled = [](const QString&) { return true; },
                .notifyChanged = [] {}};
    }
    static inline const QString kMember = QStringLiteral("member-1");
    static inline const QString kKey = QStringLiteral("vault:list:archived=0:sold=0");
    QTemporaryDir folder;
    dadav::bench::FixedClock clock;
    dadav::OfflineCacheStore store;
};

void BM_CachedListReadOld(benchmark::State& state) {
    StoredCollection stored;
    for (auto _ : state) {
        auto entry = dadav::bench::finished(stored.store.readJson(stored.kMember, stored.kKey));
        auto knives = readAll(entry->data);
        benchmark::DoNotOptimize(knives.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CachedListReadOld)->Unit(benchmark::kMillisecond);

// The file is read once into a padded buffer and its data parsed where it lies: the records must be
// those of the parsed document, every one equal.
void BM_CachedListReadNew(benchmark::State& state) {
    StoredCollection stored;
    const auto read = [](std::string_view data) -> std::any { return dadav::readKnifeRows(data); };
    {
        auto entry = dadav::bench::finished(stored.store.readWith(stored.kMember, stored.kKey, read));
        if (!entry || std::any_cast<std::vector<dadav::Knife>>(entry->value) !=
                          readAll(dadav::parseJson(std::string_view(collectionText())))) {
            state.SkipWithError("the cached read reads other records than the parsed document");
            return;
        }
    }
    for (auto _ : state) {
        auto entry = dadav::bench::finished(stored.store.readWith(stored.kMember, stored.kKey, read));
        auto knives = std::any_cast<std::vector<dadav::Knife>>(std::move(entry->value));
        benchmark::DoNotOptimize(knives.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CachedListReadNew)->Unit(benchmark::kMillisecond);

// The same read with an application object, as the app makes it: the file worker reads and builds,
// this thread waits in its event loop. The CPU column is this thread's own time: the UI thread's share.
void BM_CachedListReadNewUiThread(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "dadav_bench_data";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    StoredCollection stored;
    const auto read = [](std::string_view data) -> std::any { return dadav::readKnifeRows(data); };
    for (auto _ : state) {
        auto task = stored.store.readWith(stored.kMember, stored.kKey, read);
        auto entry = QCoro::waitFor(task);
        auto knives = std::any_cast<std::vector<dadav::Knife>>(std::move(entry->value));
        benchmark::DoNotOptimize(knives.data());
        state.PauseTiming();
        knives = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CachedListReadNewUiThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: simdjson parsing the same bytes and reading every value, building nothing.
void BM_SimdjsonWalkFloor(benchmark::State& state) {
    const simdjson::padded_string text(collectionText());
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(walkDocument(parser, text));
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_SimdjsonWalkFloor)->Unit(benchmark::kMillisecond);

// One item whose specs hold `keys` members, read straight to its record.
void BM_ReadRowWithManySpecKeys(benchmark::State& state) {
    const std::string text = R"([{"id":"k1","user_id":"u1","brand":"Deepshare","specs":)" +
                             dadav::bench::manyKeysText(state.range(0)) + "}]";
    for (auto _ : state) {
        auto knives = dadav::readKnifeRows(std::string_view(text));
        benchmark::DoNotOptimize(knives.data());
    }
    dadav::bench::reportKeys(state, text.size());
}
BENCHMARK(BM_ReadRowWithManySpecKeys)->Apply(dadav::bench::manyKeyCounts);

// The record conversion alone, from rows already parsed.
void BM_KnifeFromJsonRows(benchmark::State& state) {
    const std::string text = collectionText();
    const dadav::Json list = dadav::parseJson(std::string_view(text));
    for (auto _ : state) {
        auto knives = readAll(list);
        benchmark::DoNotOptimize(knives.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_KnifeFromJsonRows)->Unit(benchmark::kMillisecond);

// The write maps of every record, dumped as one JSON text (what a bulk upsert would send).
void BM_WriteKnifeMapsToText(benchmark::State& state) {
    const std::vector<dadav::Knife> knives = readAll(dadav::parseJson(std::string_view(collectionText())));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        dadav::Json out = dadav::Json::array();
        for (const dadav::Knife& k : knives)
            out.push_back(k.toWrite());
        const std::string text = dadav::dumpJsonText(out);
        bytes += std::int64_t(text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteKnifeMapsToText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
