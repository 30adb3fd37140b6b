// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the labels and sub-vaults: the window's repositories and what screens watch of
// them.

#include "core/offline/refresh_slot.h"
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

// Their shares of the screens' refreshes (labels_refresh.cpp), which app/session joins: the vault
// screen's catalog and sub-vaults, an item's detail page's catalog and item labels (by item id).
extern const Provider<RefreshOffer<>> labelsOverviewRefreshPartProvider;
extern const Provider<RefreshOffer<>> subVaultsOverviewRefreshPartProvider;
extern const Provider<RefreshOffer<QString>> knifeLabelsRefreshPartProvider;

} // namespace dadav
