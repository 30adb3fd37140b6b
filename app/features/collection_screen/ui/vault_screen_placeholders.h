// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces of the vault screen that their own issues build; until then each has its real name and
// inputs and shows nothing or a plain stand-in.

#include "data/knife.h"
#include "data/knife_label.h"
#include "features/collection_screen/vault_collection.h"
#include "features/vault/vault_records.h"

#include <QCoroTask>
#include <QHash>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace dadav {

class ProviderContainer;
class VaultScreenController;

// The collection AI tools page; completes when it closes. Stand-in sheet, key "collectionAiTools".
QCoro::Task<void> openCollectionAiTools(QWidget* context);

} // namespace dadav
