// SPDX-License-Identifier: GPL-3.0-or-later
// A screen that is built is never left behind a placeholder: every page of the route table shows a
// registered screen or one the placeholder list names, and every screen class in the app's sources
// that a page names is registered.
#include "routes/app_routes.h"
#include "routes/placeholder_screens.h"
#include "routes/ui/screen_registry.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// The route table's pages: each page's path pattern and the screen it builds.
struct TablePage {
    QString path;
    QString screen;
};

// A location of `pattern` with its parameters filled in.
QString locationOf(const QString& pattern) {
    // The leading slash yields an empty first segment, which join() turns back into the slash:
    // "/vault/:id" becomes "/vault/p-id".
    QStringList segments = pattern.split(u'/');
    for (QString& segment : segments) {
        if (segment.startsWith(u':'))
            segment = u"p-"_s + segment.mid(1);
    }
    return segments.join(u'/');
}

// Walks the routes depth first and adds an entry for each one with a page. `routes` must be the
// table's own objects, not copies, because a match is compared with them by address.
void collectPages(const RouteTable& table, const std::vector<Route>& routes, const QString& parent,
                  std::vector<TablePage>& out) {
    for (const Route& route : routes) {
        // A child's path is relative to its parent: ":id" under "/vault" gives "/vault/:id". One
        // that starts with a slash stands alone.
        const QString path = route.path.startsWith(u'/') ? route.path : parent + u'/' + route.path;
        // A route without a page adds no entry, but its children are still walked.
        if (route.page) {
            const auto match = table.match(locationOf(path));
            // The filled-in location must lead back to this very route. If another route takes it
            // first, this page can't be reached that way; the failure is recorded and the walk
            // goes on.
            if (!match || &match->leaf() != &route) {
                ADD_FAILURE() << path.toStdString() << " cannot be reached by a location of its own";
            } else {
                // The screen's name is known only by calling the page builder, which needs a real
                // match to read its parameters from.
                out.push_back({path, route.page(*match).screen});
            }
        }
        collectPages(table, route.children, path, out);
    }
}

std::vector<TablePage> tablePages() {
    const RouteTable& table = appRoutePatterns();
    std::vector<TablePage> pages;
    collectPages(table, table.top(), QString(), pages);
    for (const auto& branch : table.branches())
        collectPages(table, branch, QString(), pages);
    return pages;
}

std::set<QString> placeholderNames() {
    std::set<QString> names;
    // insert() reports false in `second` for a name already in the set, which is how a double
    // entry shows.
    for (const UnbuiltScreen& entry : kPlaceholderScreens)
        EXPECT_TRUE(names.insert(entry.screen).second) << entry.screen.toStdString() << " is listed twice";
    return names;
}

TEST(ScreenCoverage, EveryPageShowsARegisteredScreenOrAListedPlaceholderNeverBoth) {
    const ScreenRegistry screens = appScreens();
    const std::set<QString> placeholders = placeholderNames();
    const std::vector<TablePage> pages = tablePages();
    // Without a floor on the count, a walk that found nothing would let the loop below pass
    // unchecked.
    ASSERT_GT(pages.size(), 100U) << "the walk found the table's pages";
    std::set<QString> named;
    for (const TablePage& page : pages) {
        named.insert(page.screen);
        const bool registered = screens.has(page.screen);
        const bool placeholder = placeholders.contains(page.screen);
        // The two must differ: both true means a stale list entry, both false a screen nobody
        // accounts for.
        EXPECT_TRUE(registered != placeholder)
            << page.path.toStdString() << " shows " << page.screen.toStdString() << ": "
            << (registered ? "registered and listed as a placeholder" : "neither registered nor listed");
    }
    // The other direction: a listed or registered name that no page uses is reported too.
    for (const QString& screen : placeholders)
        EXPECT_TRUE(named.contains(screen)) << screen.toStdString() << " is listed but no page shows it";
    for (const QString& screen : screens.names())
        EXPECT_TRUE(named.contains(screen)) << screen.toStdString() << " is registered but no page shows it";
}

// The class a header or source declares with a base, by name, and where.
std::multimap<QString, QString> classesWithABase(const QString& root) {
    // Needs a single colon after the name, so forward declarations and `class A::B` don't match.
    // An `enum class X : int` does, but does no harm as long as no page names it.
    static const QRegularExpression declaration(uR"(\bclass\s+(\w+)\s*(?:final\s*)?:(?!:))"_s);
    // A multimap, since one class name may be declared in several files and each is reported by
    // its path.
    std::multimap<QString, QString> found;
    QDirIterator files(root, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Tests and their equipment may name a stand-in after a screen.
        if (file.endsWith(u"_test.cpp"_s) || file.contains(u"/testing/"_s))
            continue;
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(source.readAll());
        for (const auto& m : declaration.globalMatch(text))
            found.emplace(m.captured(1), QDir(root).relativeFilePath(file));
    }
    return found;
}

TEST(ScreenCoverage, EveryScreenClassTheAppBuildsIsRegisteredForItsPages) {
    const QString root = QStringLiteral(DADAV_APP_SOURCE_DIR);
    // A wrong source directory would give the scan no files and the loop nothing to check, so it
    // stops the test here.
    ASSERT_TRUE(QFile::exists(root + u"/routes/app_routes.cpp"_s)) << root.toStdString();
    const ScreenRegistry screens = appScreens();
    const std::set<QString> placeholders = placeholderNames();
    std::set<QString> named;
    for (const TablePage& page : tablePages())
        named.insert(page.screen);

    const auto classes = classesWithABase(root);
    ASSERT_TRUE(classes.contains(u"VaultScreen"_s)) << "the scan reads the app's screens";
    for (const auto& [name, file] : classes) {
        // Most widgets with a base are not pages; only names the route table uses must be
        // registered.
        if (!named.contains(name))
            continue;
        EXPECT_TRUE(screens.has(name)) << file.toStdString() << " builds " << name.toStdString()
                                       << ", which its pages show only as a placeholder: register it";
        EXPECT_FALSE(placeholders.contains(name))
            << file.toStdString() << " builds " << name.toStdString()
            << ", still named in kPlaceholderScreens: take it off the list";
    }
}

} // namespace
} // namespace dadav
