// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace dadav {

// Providers that depend on each other in a circle; the message names them in order.
class ProviderCycleError : public std::logic_error {
public:
    explicit ProviderCycleError(const QString& path);
};

// A provider, a Ref of a run that was replaced, or a container used after its disposal.
class ProviderDisposedError : public std::logic_error {
public:
    explicit ProviderDisposedError(const QString& what);
};

} // namespace dadav
