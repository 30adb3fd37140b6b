// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace dadav {

class ProviderContainer;

// The reminder of the next knife show, placed on the vault screen below the valuation banner. For
// now a stand-in that shows nothing (no height). Key: "upcomingShowsBanner".
class UpcomingShowsBanner final : public QWidget {
    Q_OBJECT
public:
    explicit UpcomingShowsBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace dadav
