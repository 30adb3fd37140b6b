// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace dadav {

// The one place that says which addresses are workspace pages of the maker's web site: the web view
// shows only those, and the bridge, the page script, the sign-in cookie and the sketch import act
// only on them.
class CadOrigin final {
public:
    // The site address built into the app.
    CadOrigin();
    // Throws FormatError "Sketch to CAD needs a secure DADAV origin." unless `site` is https with a
    // host, without user information, query or fragment, and with no path but "/".
    explicit CadOrigin(const QUrl& site);

    // Scheme, host and, when not 443, port; no trailing "/".
    [[nodiscard]] QString origin() const;
    [[nodiscard]] QUrl workspace() const;
    // Throws FormatError "Invalid drawing." unless `drawingId` is a drawing id.
    [[nodiscard]] QUrl drawing(const QString& drawingId) const;
    [[nodiscard]] bool sameOrigin(const QUrl& url) const;
    // The workspace, the library, the connection page or one drawing, exactly; query and fragment
    // are not looked at.
    [[nodiscard]] bool isWorkspace(const QUrl& url) const;

private:
    [[nodiscard]] QUrl at(const QString& path) const;

    QUrl m_site;
};

} // namespace dadav
