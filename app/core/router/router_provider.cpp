// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/router_provider.h"

#include <stdexcept>

namespace dadav {

const Provider<std::shared_ptr<Router>> routerProvider(
    [](Ref&) -> std::shared_ptr<Router> {
        throw std::logic_error("routerProvider: this container binds no route table");
    },
    {.name = "routerProvider"});

} // namespace dadav
