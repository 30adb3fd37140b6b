// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace dadav::host {

// The app's link scheme, and the link-target property of a running main window.
inline constexpr char kLinkScheme[] = "dadav";
[[nodiscard]] QString deepLinkPropertyName();
inline const QString kDeepLinkReadyProperty = QStringLiteral("DADAV.DeepLink.Ready");
inline const QString kDeepLinkReceivedProperty = QStringLiteral("DADAV.DeepLink.Received");

// Copy-data of a link hand-off carries this in dwData.
inline constexpr unsigned kLinkCopyDataId = 1026;
inline constexpr int kMaxLinkBytes = 16384;

// A link of the app's scheme as both copies test it: 9 to 16384 bytes, "dadav" in any ASCII case,
// then "://", and no control byte, space or DEL (bytes from 0x80 up pass).
[[nodiscard]] bool isSchemeLink(QByteArrayView text);

// Whether the text before the first colon is "dadav", "dadav-preview" or "dadav-staging" in any
// ASCII case; a text without a colon, or with the colon first, is no link.
[[nodiscard]] bool isKnownLinkScheme(QByteArrayView text);

} // namespace dadav::host
