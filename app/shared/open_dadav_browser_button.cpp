// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/open_dadav_browser_button.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

namespace dadav {

// Builds a button whose click starts openDadavBrowser as a detached task for the stored address,
// using the stored opener.
OpenDadavBrowserButton::OpenDadavBrowserButton(QString address, const QString& pageTitle, QWidget* parent,
                                               UrlOpener opener)
    : QPushButton(QStringLiteral("Open browser"), parent)
    , m_address(std::move(address))
    , m_opener(std::move(opener)) {
    theme::setVariant(*this, QStringLiteral("text"));
    setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 18));
    setIconSize(QSize(18, 18));
    const QString description = QStringLiteral("Open ") + pageTitle + QStringLiteral(" in browser");
    setToolTip(description);
    setAccessibleName(description);
    // The lambda reads the members because the parameters have been moved from and are gone by the
    // time of a click; the button as context ends the connection with it.
    connect(this, &QPushButton::clicked, this, [this] {
        runDetached(openDadavBrowser(this, m_address, m_opener), QStringLiteral("Open browser"));
    });
}

} // namespace dadav
