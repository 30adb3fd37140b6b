// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A 10,000-entry board answer as the server sends it (8,000 listings, every tenth with a cover
// outside the backend's storage, and 2,000 wants), for the trading benchmarks.

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>

namespace dadav::bench {

// Builds the board answer from loop counters alone, so each call with the same argument gives the
// same bytes. Listings come first, nine in ten with a cover under the storage origin, then the
// wants, and both draw on the same 300 member ids. The benchmarks read the bytes into a feed and
// pass it on together with this origin.
inline const QUrl kCaseBenchOrigin(QStringLiteral("http://127.0.0.1:54321"));

// The stored cover of picture `n`.
inline std::string caseBenchCoverUrl(int n) {
    // Repeats the scheme, host and port of kCaseBenchOrigin as text, so a change to one needs the
    // same change in the other.
    return "http://127.0.0.1:54321/storage/v1/object/public/knife-covers/"
           "5f1c2d3e-4a5b-4c6d-8e7f-a1b2c3d4e5f6/" +
           std::to_string(n) + ".jpg";
}

// `pictures`: how many different covers the listings share (0: each its own).
inline QByteArray caseBenchBoardAnswer(int pictures = 0) {
    // The index expressions below use % 6 and % 3, which must match these lengths. As 3 divides 6,
    // a listing's brand also fixes its kind: brands[0] and brands[3] are always "sell".
    const char* const brands[] = {"Spyderco", "Benchmade", "Civivi", "Kershaw", "Chris Reeve", "Microtech"};
    const char* const kinds[] = {"sell", "trade", "both"};
    Json items = Json::array();
    for (int i = 0; i < 8000; ++i) {
        // False for 0, 10, 20 and so on, 800 listings in all, which get the outside cover whatever
        // `pictures` is. With 24 pictures, listing 25 shares cover 1 with listing 1.
        const bool safe = i % 10 != 0;
        // The day runs from 10 to 27, so it has two digits without padding and is valid in March.
        items.push_back({{"knife_id", "k" + std::to_string(i)},
                         {"seller_id", "u" + std::to_string(i % 300)},
                         {"handle", "member" + std::to_string(i % 300)},
                         {"display_name", "Member " + std::to_string(i % 300)},
                         {"brand", brands[i % 6]},
                         {"model", "Model " + std::to_string(i)},
                         {"category", i % 7 == 0 ? "pen" : "knife"},
                         {"ask_kind", kinds[i % 3]},
                         {"ask_price", 50 + i % 700},
                         {"ask_currency", "USD"},
                         {"ask_note", "Carried a few times."},
                         {"cover_image_url", safe ? caseBenchCoverUrl(pictures > 0 ? i % pictures : i)
                                                  : "https://mirror.example/x.jpg"},
                         {"for_sale_at", "2026-03-" + std::to_string(10 + i % 18) + "T10:00:00.123456+00:00"},
                         {"view_count", i % 97},
                         {"comment_count", i % 5},
                         {"seller_is_public", i % 2 == 0},
                         {"email_hash", "abc" + std::to_string(i % 300)},
                         {"avatar_source", "gravatar"}});
    }
    // These times end in Z without a fraction, while the listings' have microseconds and a numeric
    // offset, so the reader meets both forms.
    Json wants = Json::array();
    for (int i = 0; i < 2000; ++i)
        wants.push_back({{"id", "w" + std::to_string(i)},
                         {"user_id", "u" + std::to_string(i % 300)},
                         {"handle", "member" + std::to_string(i % 300)},
                         {"title", "ISO " + std::string(brands[i % 6]) + " Model " + std::to_string(i)},
                         {"brand", brands[i % 6]},
                         {"budget", 100 + i % 300},
                         {"currency", "USD"},
                         {"body", "Looking for a clean one."},
                         {"created_at", "2026-03-" + std::to_string(10 + i % 18) + "T09:00:00Z"},
                         {"view_count", i % 31}});
    return dumpJson(Json{{"items", std::move(items)}, {"wants", std::move(wants)}});
}

} // namespace dadav::bench
