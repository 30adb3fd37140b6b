// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/provider_errors.h"

namespace dadav {

ProviderCycleError::ProviderCycleError(const QString& path)
    : std::logic_error(
          QStringLiteral("Providers depend on each other in a cycle: %1").arg(path).toStdString()) {}

ProviderDisposedError::ProviderDisposedError(const QString& what)
    : std::logic_error(QStringLiteral("%1 was used after it was disposed").arg(what).toStdString()) {}

} // namespace dadav
