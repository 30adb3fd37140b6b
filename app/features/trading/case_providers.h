// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the trading board. None is disposed when unwatched, so a page opened again
// shows its cached answer at once; each that reads board data runs again for a new member.

#include "core/state/provider.h"
#include "features/trading/appeal_repository.h"
#include "features/trading/case_repository.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace dadav {

extern const Provider<std::shared_ptr<CaseRepository>> caseRepositoryProvider;
// One board read per filter.
extern const FutureProviderFamily<CaseFeed, CaseBrowseFilter> caseBrowseProvider;
// The board with every default.
extern const FutureProvider<CaseFeed> caseFeedProvider;
// The answer for one entry id (a listing's item id or a want's id).
extern const FutureProviderFamily<CaseFeed, QString> caseEntryProvider;
// One thread by its key (caseCommentTarget): "knife:<id>" asks for the item's thread, any other key
// for the want whose id follows the first colon.
extern const FutureProviderFamily<std::vector<CaseComment>, QString> caseCommentsProvider;

// The signed-in member's id, or none: whose entries and wants the screens treat as the viewer's.
extern const Provider<std::optional<QString>> caseViewerProvider;

extern const Provider<std::shared_ptr<AppealRepository>> appealRepositoryProvider;
extern const FutureProvider<AppealState> appealStateProvider;

class Clock;
class ProviderContainer;

// The backend project's address, against which covers are share-safe.
[[nodiscard]] QUrl caseBackendOrigin(ProviderContainer& container);
// The backend client's clock: the search debounce and the views' frame wait run on it.
[[nodiscard]] Clock& caseClock(ProviderContainer& container);

} // namespace dadav
