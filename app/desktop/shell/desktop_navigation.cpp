// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/desktop_navigation.h"

#include "core/prefs/preferences.h"
#include "features/profile/support_context.h"

#include <QUrl>

#include <algorithm>
#include <exception>

namespace dadav {

namespace {

// Holds the side bar's table of destinations and the rules that work on it: which row is selected
// at a location, which support context a path gives, and under which key a group's open state is
// stored. The nested table is flattened once into rows that keep their place and group flag, and
// the route list is taken from those rows in the same order. A group's state starts from a
// computed value, can take a stored one through restore(), and writes the member's choices back
// through setOpen().
std::vector<DesktopNavDestination> makeDestinations() {
    struct Place {
        const char* title;
        bool group;
        std::vector<std::pair<const char*, const char*>> rows;
    };
    // The order here is the order of the rows and routes. The titles also act as keys: "Vault"
    // opens its group by default, and a group's title is part of its stored key, so a renamed
    // group loses the remembered choice.
    const std::vector<Place> places = {
        {"Apps",
         false,
         {{"Get DADAV", "/apps"},
          {"Wallpapers", "/wallpapers"},
          {"Tutorials", "/profile/tutorials"},
          {"Features", "/features"},
          {"Vazez Extension", "/extension/install"}}},
        {"Vault",
         true,
         {{"Collection", "/vault"},
          {"Wishlist", "/wishlist"},
          {"Loans", "/loans"},
          {"Log New", "/vault/new"},
          {"Reference catalog", "/vault/catalog"},
          {"Import", "/vault/import"},
          {"Metallurgy", "/vault/matrix"},
          {"Sketch to CAD", "/sketch-to-cad"},
          {"Maintenance", "/vault/maintenance"},
          {"Vazez History", "/vault/snipes"}}},
        {"Community",
         true,
         {{"Rizaz Aviv", "/community/carry-feed"},
          {"Find people", "/community/people"},
          {"Drops", "/market/drops"},
          {"My Watch", "/market/watch"},
          {"Dir Ozeda", "/creators"},
          {"The Case", "/case"},
          {"Friends", "/community/friends"},
          {"Face-Offs", "/fights"},
          {"Knife Finder", "/market/finder"},
          {"Leaderboard", "/leaderboard"},
          {"Best in Show", "/best-in-show"},
          {"Giveaways", "/giveaways"},
          {"Market Intel", "/market"},
          {"Shows", "/shows"},
          {"Member News", "/news"},
          {"Trading access & appeals", "/case/appeal"}}},
        {"On Air",
         true,
         {{"Spin Wheel", "/on-air/wheel"},
          {"Tier Lists", "/on-air/tiers"},
          {"Carry Wall", "/on-air/carry"},
          {"This or That", "/on-air/versus"},
          {"Hosted Giveaways", "/giveaways/creators"}}},
        {"Tools", false, {{"Vazez", "/market/vazez"}, {"Curator", "/curator"}}},
        {"Activity", false, {{"Inbox", "/inbox"}, {"Messages", "/messages"}}},
    };
    std::vector<DesktopNavDestination> out;
    for (const Place& place : places)
        for (const auto& [label, route] : place.rows)
            out.push_back({QString::fromUtf8(label), QString::fromUtf8(route), QString::fromUtf8(place.title),
                           place.group});
    return out;
}

// The character after the route decides. For "/market", "/market/drops" has a slash at index 7 and
// matches, while "/marketplace" has a 'p' there and does not.
bool routeMatches(const QString& location, const QString& route) {
    return location == route || (location.startsWith(route) && location.size() > route.size() &&
                                 location.at(route.size()) == QLatin1Char('/'));
}

} // namespace

const std::vector<DesktopNavDestination>& desktopNavDestinations() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<DesktopNavDestination> destinations = makeDestinations();
    return destinations;
}

const QStringList& desktopNavRoutes() {
    static const QStringList routes = [] {
        QStringList out;
        for (const auto& destination : desktopNavDestinations())
            out.append(destination.route);
        return out;
    }();
    return routes;
}

// A longer matching route takes the selection away. At "/case/appeal/7" both "/case" and
// "/case/appeal" match, and the shorter one loses. Two different matching routes cannot be equally
// long, since both are prefixes of the same location, so at most one route is left.
bool desktopDestinationSelected(const QString& location, const QString& route, const QStringList& routes) {
    if (!routeMatches(location, route))
        return false;
    return std::none_of(routes.cbegin(), routes.cend(), [&](const QString& other) {
        return other.size() > route.size() && routeMatches(location, other);
    });
}

QString desktopLocationPath(const QString& location) {
    return QUrl(location).path();
}

DesktopSupportContext desktopSupportContextForPath(const QString& path) {
    return {.topic = desktopSupportToolKey(desktopSupportToolForPath(path)), .detail = path};
}

QString desktopNavOpenKey(const QString& groupTitle) {
    // "On Air" becomes "onair". Choices are stored under this spelling, so changing it would leave
    // the earlier ones unread.
    QString name = groupTitle.toLower();
    name.remove(QLatin1Char(' '));
    return QStringLiteral("dadav:desktop:nav-open:") + name;
}

// The store is not read here but in restore(). m_title is declared before m_open and so is already
// set when the last initialiser compares it; the title parameter has been moved from by then.
DesktopNavGroupState::DesktopNavGroupState(QString title, bool hasSelectedRow,
                                           std::shared_ptr<Preferences> preferences)
    : m_title(std::move(title))
    , m_preferences(std::move(preferences))
    , m_open(hasSelectedRow || m_title == QStringLiteral("Vault")) {}

bool DesktopNavGroupState::restore() {
    if (m_restored || m_touched || !m_preferences)
        return false;
    // Set before the read, so that a read that throws is not tried again.
    m_restored = true;
    std::optional<bool> stored;
    try {
        stored = m_preferences->getBool(desktopNavOpenKey(m_title));
    } catch (const std::exception&) {
        return false;
    }
    if (!stored || *stored == m_open)
        return false;
    m_restoring = true;
    m_open = *stored;
    m_restoring = false;
    return true;
}

void DesktopNavGroupState::setOpen(bool open) {
    if (m_restoring)
        return;
    // The state is changed before the store is tried, so a failed write leaves the new state in
    // force. m_touched then keeps a later restore() from undoing it.
    m_open = open;
    m_touched = true;
    if (!m_preferences)
        return;
    try {
        m_preferences->setBool(desktopNavOpenKey(m_title), open);
    } catch (const std::exception&) {
        // The group keeps its state for this run.
    }
}

} // namespace dadav
