// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the labels and sub-vaults: the window's repositories and what screens watch of
// them.

#include "core/state/provider.h"
#include "data/knife_label.h"
#include "features/labels/labels_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/vault/vault_records.h"

#include <QString>

#include <memory>
#include <vector>

namespace dadav {

// One of each per window, kept alive.
extern const Provider<std::shared_ptr<LabelsRepository>> labelsRepositoryProvider;
extern const Provider<std::shared_ptr<SubVaultsRepository>> subVaultsRepositoryProvider;

// Each re-runs when the signed-in member changes and when the snapshot cache announces a change.
extern const FutureProvider<std::vector<KnifeLabel>> labelCatalogProvider;
extern const FutureProviderFamily<std::vector<KnifeLabel>, QString> knifeLabelsProvider; // by item id
extern const FutureProvider<std::vector<SubVault>> subVaultsProvider;

} // namespace dadav
