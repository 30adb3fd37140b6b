// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/route.h"

#include <QWidget>

namespace dadav {

// The page of a screen that is not built yet: a readable name of the screen and the arguments its
// route passed, so that every route can be opened and checked, under an app bar whose back control
// leaves as any page's does (through the router's view). Keys: "placeholderScreen",
// "placeholderTitle", "placeholderArguments", "appBarBack".
class PlaceholderScreen final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const PageDescription& page, QWidget* parent = nullptr);

    // The class name the page asked for.
    [[nodiscard]] const QString& screen() const { return m_screen; }

private:
    QString m_screen;
};

// The page of a location no route matches: its text, centred. Key: "routeNotFound".
class RouteNotFoundScreen final : public QWidget {
    Q_OBJECT
public:
    explicit RouteNotFoundScreen(const QString& text, QWidget* parent = nullptr);
};

// A screen's class name as words: "AdminUserDetailScreen" reads "Admin user detail".
[[nodiscard]] QString screenTitle(const QString& screen);

// One argument as the placeholder shows it ("none" for an absent one, "given" for a value that has
// no text of its own).
[[nodiscard]] QString argumentText(const QVariant& value);

} // namespace dadav
