// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace dadav {

class ProviderContainer;

// The bytes of a drop's picture, straight from its address through the image client: http or
// https only, within its size cap. Reads what it needs from `container` before its first wait;
// throws what the download throws.
[[nodiscard]] QCoro::Task<QByteArray> dropImageBytes(ProviderContainer& container, QString url);

} // namespace dadav
