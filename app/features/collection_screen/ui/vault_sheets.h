// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault screen's sheets: the add sheet, the label filter over the screen's live filter, and the
// sub-vault manager with its name dialog.

#include "data/knife_label.h"
#include "features/vault/vault_records.h"
#include "shared/icons.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace dadav {

class ProviderContainer;
class VaultScreenController;

// One row of an add sheet: the icon in its tile, the title over the subtitle. A row without an
// offline subtitle needs a connection ("Needs a connection", disabled, while offline).
struct AddSheetOption {
    Icon icon = Icon::Add;
    QString title;
    QString subtitle;
    QString route;
    std::optional<QString> offlineSubtitle;
};

// A sheet of ways to add something under the section caption `caption`, following the online flag
// while open; a chosen row closes the sheet, then `go` gets its route. Keys: `key`, rows
// "addOption-<n>" from 1.
QCoro::Task<void> showAddOptionsSheet(QWidget* context, ProviderContainer& container, QString key,
                                      QString caption, std::vector<AddSheetOption> options,
                                      std::function<void(const QString&)> go);

// The seven ways to add a piece; the first six need a connection and follow the online flag while
// the sheet is open. A chosen option closes the sheet, then `go` gets its route. Keys: "addSheet",
// rows "addOption-<n>" (1 to 7).
QCoro::Task<void> showAddSheet(QWidget* context, ProviderContainer& container,
                               std::function<void(const QString&)> go);

// Ticks labels of the screen's filter live (any-of); a search field from 9 labels on. Returns at
// once. Keys: "labelFilterSheet", "labelFilterClear", "labelFilterSearch", rows "labelFilter-<id>",
// "labelFilterNone".
void openLabelFilter(QWidget* context, VaultScreenController& controller, std::vector<KnifeLabel> labels,
                     QHash<QString, int> counts);

// Creates, renames and deletes sub-vaults; closes after every successful action, stays open and
// silent after a failed one. Keys: "subVaultManager", "subVaultManagerClose", "subVaultCreate",
// "subVaultRename-<id>", "subVaultDelete-<id>".
QCoro::Task<void> showSubVaultManager(QWidget* context, ProviderContainer& container,
                                      VaultScreenController& controller, std::vector<SubVault> subVaults);

// The trimmed name, none when cancelled. Keys: "subVaultName", "dialogCancel", "dialogConfirm".
QCoro::Task<std::optional<QString>> promptSubVaultName(QWidget* context, QString title, QString initial = {});

inline constexpr int kSubVaultNameLimit = 40;

} // namespace dadav
