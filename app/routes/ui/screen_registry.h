// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/feature_routes.h"
#include "core/router/route.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace dadav {

class ProviderContainer;

// How the router view makes the screen of a page description. A screen that is built registers its
// factory under its class name, which replaces the placeholder the table's page shows until then.
class ScreenRegistry final {
public:
    using Factory = ScreenFactory;

    void add(const QString& screen, Factory factory) { m_factories.insert(screen, std::move(factory)); }
    void add(std::vector<ScreenEntry> screens) {
        for (ScreenEntry& entry : screens)
            add(entry.screen, std::move(entry.make));
    }
    [[nodiscard]] bool has(const QString& screen) const { return m_factories.contains(screen); }
    [[nodiscard]] QStringList names() const { return m_factories.keys(); }

    // The screen of `page`: its factory's, the route-not-found page, or a placeholder that shows
    // the class name and the arguments it received.
    [[nodiscard]] QWidget* make(const PageDescription& page, ProviderContainer& container,
                                QWidget* parent) const;

private:
    QHash<QString, Factory> m_factories;
};

// The screens that are built so far: the features' lists' and the desktop's web hand-off.
[[nodiscard]] ScreenRegistry appScreens();

} // namespace dadav
