// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/route_extras.h"
#include "shared/dadav_browser.h"

#include <QString>
#include <QWidget>

class QClipboard;

namespace dadav {

// The page for a destination that lives on the maker's web site: what it is, its address to read
// or copy, and a button that opens it in the browser.
// Keys: "webHandoffScreen", "webHandoffHeadline", "webHandoffSignInNote" (only with the sign-in
// note), "webHandoffAddress", "webHandoffOpen", "webHandoffCopy".
class WebHandoffScreen final : public QWidget {
    Q_OBJECT

public:
    explicit WebHandoffScreen(DesktopWebDestination destination, QWidget* parent = nullptr,
                              UrlOpener opener = systemUrlOpener());

    // The web site's base followed by the destination's path.
    [[nodiscard]] const QString& address() const { return m_address; }

private:
    void copyLink();

    DesktopWebDestination m_destination;
    QString m_address;
};

} // namespace dadav
