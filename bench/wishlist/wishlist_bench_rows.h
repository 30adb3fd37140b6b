// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Wishlist rows for the benchmarks: `count` wanted items spread over the lists "l0", "l1", ...,
// the first list holding `firstList` of them, each with a cover address among 24.

#include "core/json/json.h"

#include <QString>

#include <cstdio>
#include <string>

namespace dadav::bench {

// Builds wishlist item and list rows as JSON by plain arithmetic on the index, so equal arguments
// give equal rows. Both row builders name their lists through the same id function, so an item's
// list_id matches the id of a list row when both get the same number of lists.
inline std::string wishlistListId(int list) {
    return "l" + std::to_string(list);
}

inline std::string wishlistCoverUrl(int n) {
    return "https://covers.example/wanted-" + std::to_string(n % 24) + ".jpg";
}

inline Json wishlistRows(const QString& member, int count, int lists, int firstList = 0) {
    Json rows = Json::array();
    const std::string owner = member.toStdString();
    for (int i = 0; i < count; ++i) {
        // Without firstList the items go round all lists; with it, the first firstList items go to
        // list 0 and the rest round the others, which needs at least two lists. With 2,000 of
        // 2,200 items first and two lists, item 2,000 gets 1 + 0 % 1 = 1.
        const int list = i < firstList ? 0 : (firstList > 0 ? 1 + (i - firstList) % (lists - 1) : i % lists);
        char id[40];
        // The index padded to 12 digits makes a 36-character id, so it and its closing zero fit in
        // 40.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        rows.push_back(Json{{"id", id},
                            {"list_id", wishlistListId(list)},
                            {"user_id", owner},
                            {"category", i % 5 == 0 ? "pen" : "knife"},
                            {"brand", "Maker " + std::to_string(i % 97)},
                            {"model", "Model " + std::to_string(i)},
                            {"variant", i % 3 == 0 ? Json("Satin") : Json(nullptr)},
                            {"blade_steel", "M390"},
                            {"target_price", i % 2 == 0 ? Json(100 + i % 900) : Json(nullptr)},
                            {"retail_price", 150.5 + i % 700},
                            {"alerts_enabled", i % 4 == 0},
                            {"cover_image_url", wishlistCoverUrl(i)},
                            {"notes", "Wanted since the show."},
                            {"specs", Json::object()},
                            {"created_at", "2026-01-01T00:00:00.000000+00:00"}});
    }
    return rows;
}

inline Json wishlistListRows(const QString& member, int lists) {
    Json rows = Json::array();
    for (int list = 0; list < lists; ++list)
        rows.push_back(Json{{"id", wishlistListId(list)},
                            {"user_id", member.toStdString()},
                            {"name", "List " + std::to_string(list)},
                            {"position", list},
                            {"visibility", "private"},
                            {"created_at", "2026-01-01T00:00:00.000000+00:00"}});
    return rows;
}

} // namespace dadav::bench
