// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/catalog/reference_catalog_controller.h"

class QWidget;

namespace dadav {

class ProviderContainer;

// The catalogue's staff calls in a window: the admin check, the credit refresh, the import from a
// product page, and the staff dialogs over `context` (the discard question, the review of
// suggestions, the product-URL field, the identification page).
[[nodiscard]] ReferenceStaffCalls referenceStaffCalls(ProviderContainer& container, QWidget* context);

} // namespace dadav
