// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"
#include "features/tutorials/tutorial_catalog.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace dadav {

class HttpClient;

// The longest the whole catalogue request may take.
inline constexpr std::chrono::seconds kTutorialCatalogDeadline{15};

// The client the catalogue is fetched with; a window or a test may hand in its own.
extern const Provider<std::shared_ptr<HttpClient>> tutorialHttpClientProvider;
// The site the catalogue comes from.
extern const Provider<QUrl> tutorialSiteProvider;
// The catalogue, fetched anew each time a screen starts watching it (it is dropped when none does).
extern const FutureProvider<TutorialCatalog> tutorialCatalogProvider;

// The bytes of a picture at an address: the header artwork and the videos' thumbnails.
using TutorialImageFetch = std::function<QCoro::Task<QByteArray>(QString url)>;
extern const Provider<TutorialImageFetch> tutorialImageFetchProvider;

// The failure of a catalogue that could not be fetched (validation failures keep their own).
class TutorialCatalogUnavailable final : public FormatError {
public:
    TutorialCatalogUnavailable()
        : FormatError("Tutorial catalog unavailable") {}
};

// GET "/tutorials/catalog.json" on `site` within `deadline`, validated.
[[nodiscard]] QCoro::Task<TutorialCatalog> loadTutorialCatalog(std::shared_ptr<HttpClient> client, QUrl site,
                                                               std::chrono::milliseconds deadline);

} // namespace dadav
