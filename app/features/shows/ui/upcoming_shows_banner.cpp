// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/upcoming_shows_banner.h"

namespace dadav {

UpcomingShowsBanner::UpcomingShowsBanner(ProviderContainer&, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("upcomingShowsBanner"));
    setFixedHeight(0);
}

} // namespace dadav
