// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The in-memory hand-offs that travel as a route's `extra` (a link never carries one), and the
// records the route table makes pages of.

#include "features/market/market_key.h"
#include "features/profile/support_context.h"
#include "features/vazez/vazez_intake.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace dadav {

// A brand and model of the market, handed to the model and comparison pages: the market's own key.
using MarketPair = ModelKey;

// What the support page is opened about.
struct DesktopSupportContext {
    QString topic; // the tool's key (desktopSupportToolKey)
    QString detail;

    [[nodiscard]] DesktopSupportTool tool() const { return desktopSupportToolFromKey(topic); }

    friend bool operator==(const DesktopSupportContext&, const DesktopSupportContext&) = default;
};

// A page of the maker's web site offered inside the app.
struct DesktopWebDestination {
    QString path;
    QString title;
    QString description;
    bool account = false; // the page may ask the member to sign in with the same account
};
[[nodiscard]] const QList<DesktopWebDestination>& desktopWebDestinations();

} // namespace dadav

Q_DECLARE_METATYPE(dadav::DesktopSupportContext)
