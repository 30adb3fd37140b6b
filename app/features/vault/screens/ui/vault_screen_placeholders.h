// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces of the vault screen that their own issues build; until then each has its real name and
// inputs and shows nothing or a plain stand-in.

#include "data/knife.h"
#include "data/knife_label.h"
#include "features/vault/vault_collection.h"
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

// The daily carry pick (`pick`) or spin sheet. Stand-in sheet, key "dailyCarryPicker".
QCoro::Task<void> showDailyCarryPicker(QWidget* context, std::vector<KnifeRef> scoped, QStringList categories,
                                       QStringList excludedLabelIds, bool pick);
// The collection AI tools page; completes when it closes. Stand-in sheet, key "collectionAiTools".
QCoro::Task<void> openCollectionAiTools(QWidget* context);

} // namespace dadav
