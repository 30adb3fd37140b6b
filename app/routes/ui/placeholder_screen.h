// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/route.h"

#include <QWidget>

namespace dadav {

// The page of a screen that is not built yet: its class name and the arguments its route passed,
// so that every route can be opened and checked. Keys: "placeholderScreen", "placeholderTitle",
// "placeholderArguments".
class PlaceholderScreen final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const PageDescription& page, QWidget* parent = nullptr);
};

// The page of a location no route matches: its text, centred. Key: "routeNotFound".
class RouteNotFoundScreen final : public QWidget {
    Q_OBJECT
public:
    explicit RouteNotFoundScreen(const QString& text, QWidget* parent = nullptr);
};

// One argument as the placeholder shows it ("none" for an absent one).
[[nodiscard]] QString argumentText(const QVariant& value);

} // namespace dadav
