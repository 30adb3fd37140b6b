// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_browser.h"

#include <QPushButton>

namespace dadav {

// A text button "Open browser" with an open-in-new icon that opens a page of the site in the
// system browser (openDadavBrowser); its tooltip and accessible name name the page.
class OpenDadavBrowserButton final : public QPushButton {
    Q_OBJECT
public:
    OpenDadavBrowserButton(QString address, const QString& pageTitle, QWidget* parent = nullptr,
                           UrlOpener opener = systemUrlOpener());

    [[nodiscard]] const QString& address() const { return m_address; }

private:
    QString m_address;
    UrlOpener m_opener;
};

} // namespace dadav
