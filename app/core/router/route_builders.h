// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The small pieces route tables are written with: the app's own and each feature's list.

#include "core/router/route.h"

#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace dadav::routes {

using Arguments = std::function<QVariantMap(const RouteMatch&)>;

// A page of `screen` with the arguments `arguments` reads.
[[nodiscard]] Route page(const QString& path, const QString& screen, Arguments arguments = {},
                         std::vector<Route> children = {});
// The same page, shown by the root navigator above the shell.
[[nodiscard]] Route rootPage(const QString& path, const QString& screen, Arguments arguments = {});
[[nodiscard]] Route redirectTo(const QString& path, const QString& target);

// A path parameter as the argument `name`.
[[nodiscard]] Arguments param(const QString& name, const QString& as);
[[nodiscard]] Arguments fixed(QVariantMap arguments);

// Query text, or none.
[[nodiscard]] QVariant queryText(const RouteMatch& match, const QString& name);
// A query flag: exactly `value`.
[[nodiscard]] bool queryFlag(const RouteMatch& match, const QString& name, const QString& value);
// `extra` when it holds `type`, else none.
[[nodiscard]] QVariant extraOf(const RouteMatch& match, QMetaType type);
// `extra` when it holds `type` or nothing; a value of another type is a caller's mistake, logged
// and dropped.
[[nodiscard]] QVariant strictExtraOf(const RouteMatch& match, QMetaType type);
// The text elements of a list `extra`, or none.
[[nodiscard]] QVariant idListExtra(const RouteMatch& match);

} // namespace dadav::routes
