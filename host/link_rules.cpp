// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/link_rules.h"

namespace dadav::host {

// Builds the deep-link property name from the app's scheme and tests raw bytes as links: one test
// checks the whole text strictly, the other only the scheme.
QString deepLinkPropertyName() {
    return QStringLiteral("DADAV.DeepLink.") + QLatin1String(kLinkScheme);
}

bool isSchemeLink(QByteArrayView text) {
    // Nine is 5 + 3 + 1 bytes, so the fixed slices below stay in range.
    if (text.size() < 9 || text.size() > kMaxLinkBytes)
        return false;
    if (text.first(5).compare(QByteArrayView(kLinkScheme), Qt::CaseInsensitive) != 0)
        return false;
    if (text.sliced(5, 3) != QByteArrayView("://"))
        return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool isKnownLinkScheme(QByteArrayView text) {
    const qsizetype colon = text.indexOf(':');
    // This covers both -1 for no colon and 0 for an empty scheme.
    if (colon <= 0)
        return false;
    const QByteArrayView scheme = text.first(colon);
    for (const char* known : {"dadav", "dadav-preview", "dadav-staging"}) {
        if (scheme.compare(QByteArrayView(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace dadav::host
