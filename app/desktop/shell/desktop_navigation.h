// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/route_extras.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace dadav {

class Preferences;

// One row of the side bar and where it sits: under a section label ("Apps", "Tools", "Activity")
// or inside a collapsible group ("Vault", "Community", "On Air").
struct DesktopNavDestination {
    QString label;
    QString route;
    QString place; // the section's or the group's title
    bool inGroup = false;
};

// Every row of the side bar, top to bottom.
[[nodiscard]] const std::vector<DesktopNavDestination>& desktopNavDestinations();
// The routes of those rows, in the same order.
[[nodiscard]] const QStringList& desktopNavRoutes();

// Whether the row of `route` is the selected one at `location` (a path without query): it matches
// the location or a path below it, and no longer route of `routes` matches as well.
[[nodiscard]] bool desktopDestinationSelected(const QString& location, const QString& route,
                                              const QStringList& routes);

// The path of a router location, without its query or fragment.
[[nodiscard]] QString desktopLocationPath(const QString& location);

// What "Report a bug" opens the support page about: the tool of `path`, by its key, and the path.
[[nodiscard]] DesktopSupportContext desktopSupportContextForPath(const QString& path);

// "dadav:desktop:nav-open:" and the group's title in lower case without spaces.
[[nodiscard]] QString desktopNavOpenKey(const QString& groupTitle);

// A group's open state: computed when it is made (open when one of its rows is selected, and the
// "Vault" group always), then the member's remembered choice once, unless the member touched the
// group before the stored value was read. Every open or close by the member is written back;
// failed reads and writes leave the computed state.
class DesktopNavGroupState {
public:
    DesktopNavGroupState(QString title, bool hasSelectedRow, std::shared_ptr<Preferences> preferences);

    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] bool isTouched() const { return m_touched; }
    [[nodiscard]] bool isRestoring() const { return m_restoring; }

    // Reads the stored value once and applies it; answers whether the state changed.
    bool restore();
    // The member opened or closed the group.
    void setOpen(bool open);

private:
    QString m_title;
    std::shared_ptr<Preferences> m_preferences;
    bool m_open = false;
    bool m_touched = false;
    bool m_restoring = false;
    bool m_restored = false;
};

} // namespace dadav
