// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the show directory. None is disposed when unwatched, so a page opened again
// shows its cached answer at once.

#include "core/state/provider.h"
#include "features/shows/shows_repository.h"

#include <QString>

#include <memory>
#include <vector>

namespace dadav {

class Clock;
class ProviderContainer;

extern const Provider<std::shared_ptr<ShowsRepository>> showsRepositoryProvider;
// One directory read per applied search text; read again for another member.
extern const FutureProviderFamily<std::vector<Show>, QString> showsBrowseProvider;
extern const FutureProviderFamily<Show, QString> showDetailProvider;
// The member is part of the key, so only the repository is watched.
extern const FutureProviderFamily<std::vector<ExhibitorListing>, ShowListingsKey> showListingsProvider;
extern const FutureProviderFamily<ExhibitorListing, QString> showListingProvider;
extern const FutureProvider<std::vector<UpcomingShow>> upcomingShowsProvider;
// The signed-in member's id, or none: whose listings the show page treats as the viewer's.
extern const Provider<std::optional<QString>> showsViewerProvider;
// Whether the signed-in member may edit and remove shows: false when signed out and while the
// profile row loads, reloads or failed; else its role is "admin".
extern const Provider<bool> isShowAdminProvider;

// The backend client's clock, or the system's in a window without one: the directory's search waits
// on it and the banner counts days by it.
[[nodiscard]] Clock& showsClock(ProviderContainer& container);

} // namespace dadav
