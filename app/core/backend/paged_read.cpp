// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/paged_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace dadav {

QCoro::Task<Json> readAllRows(PostgrestQuery query, int pageRows, std::optional<int> most) {
    Json rows = Json::array();
    for (std::int64_t from = 0;;) {
        const std::int64_t wanted = most ? std::min<std::int64_t>(pageRows, *most - from) : pageRows;
        PostgrestQuery page = query;
        page.range(from, from + wanted - 1);
        const PostgrestResponse response = co_await page.execute();
        const std::int64_t received =
            response.data.is_array() ? static_cast<std::int64_t>(response.data.size()) : 0;
        if (received > 0) {
            for (const Json& row : response.data)
                rows.push_back(row);
        }
        from += received;
        if (received < wanted || (most && from >= *most))
            break;
    }
    co_return rows;
}

} // namespace dadav
