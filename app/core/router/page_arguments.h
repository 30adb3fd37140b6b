// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVariantMap>

namespace dadav {

// A screen that keeps running when its page is replaced by a page of the same route and screen:
// the view hands it the new page's arguments instead of building a new screen, so that what the
// screen holds (a running check, a link) survives. Screens without it are rebuilt as usual.
class ReceivesPageArguments {
public:
    virtual ~ReceivesPageArguments() = default;
    virtual void receivePageArguments(const QVariantMap& arguments) = 0;
};

} // namespace dadav
