// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/backend/postgrest_query.h"
#include "core/json/json.h"

#include <QCoroTask>

#include <optional>

namespace dadav {

// Hosted backends answer at most this many rows per read unless configured otherwise.
inline constexpr int kBackendPageRows = 1000;

// Every row `query` matches (at most `most`), read `pageRows` at a time until a page comes back
// short, so that a backend's row cap cannot cut a read that must be whole.
[[nodiscard]] QCoro::Task<Json> readAllRows(PostgrestQuery query, int pageRows = kBackendPageRows,
                                            std::optional<int> most = std::nullopt);

} // namespace dadav
