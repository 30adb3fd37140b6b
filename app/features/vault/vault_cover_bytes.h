// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bytes of an item's cover photo for the grid's thumbnails, fetched the way the shared picture
// view fetches a public picture: through the offline picture store while Offline access is on,
// else through the image client.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace dadav {

class ProviderContainer;

// Reads what it needs from `container` before its first wait. Throws what the fetch throws.
[[nodiscard]] QCoro::Task<QByteArray> vaultCoverBytes(ProviderContainer& container, QString url);

} // namespace dadav
