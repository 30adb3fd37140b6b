// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/route_extras.h"

namespace dadav {

// Serves a fixed list of web pages, built on the first call and returned by reference to the same
// list from then on. The entries are filled by position, so their order must follow the fields of
// DesktopWebDestination: path, title, description, account. Only "/news" sets that last flag to
// true.
const QList<DesktopWebDestination>& desktopWebDestinations() {
    static const QList<DesktopWebDestination> destinations{
        {QStringLiteral("/features"), QStringLiteral("Features"),
         QStringLiteral("Explore every DADAV feature and find the workflow you need."), false},
        {QStringLiteral("/apps"), QStringLiteral("Get DADAV"),
         QStringLiteral("Download DADAV for your other devices and see installation instructions."), false},
        {QStringLiteral("/wallpapers"), QStringLiteral("Wallpapers"),
         QStringLiteral("Browse and download DADAV desktop and phone wallpapers."), false},
        {QStringLiteral("/extension/install"), QStringLiteral("Vazez Extension"),
         QStringLiteral("Install Vazez in Chrome, Edge or Safari, then connect it to your DADAV account."),
         false},
        {QStringLiteral("/news"), QStringLiteral("Member News"),
         QStringLiteral("Read the latest DADAV member dispatches in your browser."), true},
    };
    return destinations;
}

} // namespace dadav
