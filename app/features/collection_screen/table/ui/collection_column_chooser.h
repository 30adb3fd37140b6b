// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The "Choose columns" dialog: a search over every available column and a tick per column, brand
// and model always ticked. Ticks of rows that the search hides stay in the working set.

#include "features/collection_screen/table/collection_fields.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace dadav {

class DadavDialog;

// Opens the chooser over `context`'s window; `onApply` gets the working set when the member applies.
DadavDialog* openCollectionColumnChooser(QWidget* context, const std::vector<CollectionField>& fields,
                                         const QStringList& visibleKeys,
                                         std::function<void(const QStringList&)> onApply);

} // namespace dadav
