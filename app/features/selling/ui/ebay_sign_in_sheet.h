// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dadav {

class ProviderContainer;

// The eBay sign-in in a web view of its own (key "ebaySignInSheet"), 88 percent of the window's
// height: the status word the site's end page gave, or none when the member closed the sheet. The
// view and its private profile go when the sheet closes.
QCoro::Task<std::optional<QString>> showEbayOAuthSheet(QWidget* context, ProviderContainer& container);

} // namespace dadav
