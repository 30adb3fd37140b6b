// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/route.h"

namespace dadav {

namespace {

// Turns route patterns into a table and resolves a location to a page by following redirects.
// Paths are split into segments once, when the table is built; matching then walks the route tree
// and records the chain from the outermost route to the leaf. Resolving repeats redirect and match
// until the location settles, meets an asynchronous redirect, matches nothing or uses up its hops.
// A match points at the table's own routes, so the table must outlive it.
void compile(Route& route) {
    route.segments.clear();
    for (const auto segment : QStringView(route.path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        route.segments.append(segment.toString());
    for (auto& child : route.children)
        compile(child);
}

// Matches `route` against `segments` from `from`; on success the chain and params hold it and the
// routes below it.
bool matchRoute(const Route& route, const QList<QStringView>& segments, qsizetype from,
                const QString& parentPath, RouteMatch& match) {
    // This also keeps `segments[from + i]` below in range.
    if (from + route.segments.size() > segments.size())
        return false;
    QHash<QString, QString> captured;
    QString path = parentPath;
    for (qsizetype i = 0; i < route.segments.size(); ++i) {
        const QString& pattern = route.segments[i];
        const QStringView segment = segments[from + i];
        // For ":id" against "a%20b", the parameter `id` becomes "a b" while the path keeps "a%20b"
        // as written.
        if (pattern.startsWith(QLatin1Char(':')))
            captured.insert(pattern.mid(1), percentDecoded(segment));
        else if (segment != pattern)
            return false;
        path += QLatin1Char('/');
        path += segment;
    }
    const qsizetype next = from + route.segments.size();
    const auto chainSize = match.chain.size();
    // Pushed before the children are tried, so that the chain runs from the outermost route to the
    // leaf. The path is empty only when no segment has been used, which is the root.
    match.chain.push_back({&route, path.isEmpty() ? QStringLiteral("/") : path});
    bool matched = false;
    if (next == segments.size()) {
        // A route with neither page nor redirect only groups its children and does not match on
        // its own.
        matched = route.page || route.redirect || route.asyncRedirect;
    } else {
        // The first child that matches wins, so a literal such as "new" must be listed before
        // ":id".
        for (const auto& child : route.children) {
            if (matchRoute(child, segments, next, path, match)) {
                matched = true;
                break;
            }
        }
    }
    if (!matched) {
        // Undoes the push, so a failed attempt leaves `match` as it was and the next route can
        // reuse it.
        match.chain.resize(chainSize);
        return false;
    }
    // Routes below have already stored their parameters, so for a repeated name the outer value
    // replaces the inner one here. Must run before `captured` is moved away.
    for (auto it = captured.cbegin(); it != captured.cend(); ++it)
        match.params.insert(it.key(), it.value());
    // Reached by index, because pushes by the children may have moved the chain's storage.
    match.chain[chainSize].params = std::move(captured);
    return true;
}

bool matchList(const std::vector<Route>& routes, const QList<QStringView>& segments, RouteMatch& match) {
    for (const auto& route : routes) {
        if (matchRoute(route, segments, 0, QString(), match))
            return true;
    }
    return false;
}

} // namespace

bool RouteMatch::contains(const Route& route) const {
    for (const auto& entry : chain) {
        if (entry.route == &route)
            return true;
    }
    return false;
}

RouteTable::RouteTable(std::vector<Route> top, std::vector<std::vector<Route>> branches)
    : m_top(std::move(top))
    , m_branches(std::move(branches)) {
    for (auto& route : m_top)
        compile(route);
    for (auto& branch : m_branches) {
        for (auto& route : branch)
            compile(route);
    }
}

std::optional<RouteMatch> RouteTable::match(const RouteLocation& location, QVariant extra) const {
    RouteMatch match;
    const auto segments = location.segments();
    // Top routes are tried first and win over a branch route with the same path; branches follow
    // in order.
    if (!matchList(m_top, segments, match)) {
        int index = 0;
        for (; index < static_cast<int>(m_branches.size()); ++index) {
            if (matchList(m_branches[static_cast<std::size_t>(index)], segments, match))
                break;
        }
        if (index == static_cast<int>(m_branches.size()))
            return std::nullopt;
        match.branch = index;
    }
    match.location = location;
    match.extra = std::move(extra);
    return match;
}

Resolution resolveLocation(const RouteTable& table, const GlobalRedirect& global, RouteLocation location,
                           QVariant extra, int hopsSoFar, int limit) {
    Resolution result;
    result.hops = hopsSoFar;
    // Once, before any redirect and the match: the matcher skips empty segments, so a redirect
    // that compares paths must see the one the matcher will match ("//admin" is "/admin").
    location = location.normalised();
    const auto moveTo = [&](const QString& next) {
        RouteLocation moved = RouteLocation::parse(next).normalised();
        // A redirect to the current location counts as no redirect, so a rule that sends everyone
        // to "/login" does not loop once there.
        if (moved.text == location.text)
            return false;
        location = std::move(moved);
        ++result.hops;
        return true;
    };
    // With a limit of 5 and no earlier hops, five redirects are followed and the fifth target is
    // still matched; a sixth ends the loop.
    while (result.hops <= limit) {
        // Asked again after every move, so a route's redirect cannot lead past it.
        if (global) {
            if (const auto next = global(location); next && moveTo(*next))
                continue;
        }
        // `extra` is copied, not moved, because another pass may need it.
        auto match = table.match(location, extra);
        if (!match) {
            result.kind = Resolution::Kind::NotFound;
            result.location = std::move(location);
            return result;
        }
        bool moved = false;
        // Outer routes come first, so a parent's redirect decides before its child's.
        for (const auto& entry : match->chain) {
            const Route& route = *entry.route;
            if (route.redirect) {
                if (const auto next = route.redirect(*match); next && moveTo(*next)) {
                    moved = true;
                    break;
                }
            }
            if (route.asyncRedirect) {
                result.kind = Resolution::Kind::Asynchronous;
                // The caller gets the route to wait for, and can pass `hops` back in as
                // `hopsSoFar` to keep the limit across the wait.
                result.pending = &route;
                result.location = std::move(location);
                result.match = std::move(match);
                return result;
            }
        }
        if (moved)
            continue;
        // A leaf that has only a redirect, and whose redirect did not move, has nothing to show.
        result.kind = match->leaf().page ? Resolution::Kind::Matched : Resolution::Kind::NotFound;
        result.location = std::move(location);
        result.match = std::move(match);
        return result;
    }
    result.kind = Resolution::Kind::TooManyHops;
    result.location = std::move(location);
    return result;
}

} // namespace dadav
