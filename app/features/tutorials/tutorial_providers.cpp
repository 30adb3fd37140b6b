// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/tutorial_providers.h"

#include "core/http/http_client.h"
#include "core/http/image_download.h"
#include "core/media/media_providers.h"
#include "features/tutorials/tutorial_hosts.h"

#include <QTimer>

namespace dadav {

// Wires the catalogue and image loading into the provider system. The catalogue provider watches a
// client and a site, so overriding either one redirects the fetch, and it hands both to
// `loadTutorialCatalog` with the standard deadline. That coroutine fetches, checks the status,
// parses and validates, in that order.
const Provider<std::shared_ptr<HttpClient>>
    tutorialHttpClientProvider([](Ref&) { return std::make_shared<HttpClient>(); },
                               {.name = "tutorialHttpClientProvider", .autoDispose = true});

const Provider<QUrl> tutorialSiteProvider([](Ref&) { return tutorialSiteOrigin(); },
                                          {.name = "tutorialSiteProvider"});

const FutureProvider<TutorialCatalog> tutorialCatalogProvider(
    [](Ref& ref) -> QCoro::Task<TutorialCatalog> {
        auto client = ref.watch(tutorialHttpClientProvider);
        const QUrl site = ref.watch(tutorialSiteProvider);
        co_return co_await loadTutorialCatalog(std::move(client), site, kTutorialCatalogDeadline);
    },
    {.name = "tutorialCatalogProvider", .autoDispose = true});

const Provider<TutorialImageFetch> tutorialImageFetchProvider(
    [](Ref& ref) -> TutorialImageFetch {
        std::shared_ptr<HttpClient> client = ref.watch(imageHttpClientProvider);
        // The returned function holds a share of the client, so it can be called after this
        // callback has ended.
        return [client](QString url) { return downloadImageBytes(*client, QUrl(url, QUrl::StrictMode)); };
    },
    {.name = "tutorialImageFetchProvider"});

// The parameters are taken by value because a coroutine outlives the call that starts it, and
// references could dangle while it is suspended.
QCoro::Task<TutorialCatalog> loadTutorialCatalog(std::shared_ptr<HttpClient> client, QUrl site,
                                                 std::chrono::milliseconds deadline) {
    HttpRequest request = HttpRequest::get(site.resolved(QUrl(QStringLiteral("/tutorials/catalog.json"))));
    // Any status is let through as a response, so the check for 200 below is the one place that
    // judges it.
    request.acceptStatus = [](int) { return true; };
    // One deadline over connecting, waiting and reading alike.
    CancelToken cancel = request.cancel;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout,
                     [cancel]() mutable { cancel.cancel(QStringLiteral("deadline")); });
    timer.start(deadline);
    HttpResponse response;
    try {
        // The request is moved away here, which is why its cancel token was copied out first for
        // the timer.
        response = co_await client->send(std::move(request));
    } catch (const std::exception&) {
        // Connection failures and the deadline's cancel both end here.
        throw TutorialCatalogUnavailable();
    }
    timer.stop();
    if (response.status != 200)
        throw TutorialCatalogUnavailable();
    Json body;
    try {
        body = parseJson(response.body);
    } catch (const std::exception&) {
        throw TutorialCatalogUnavailable();
    }
    // Valid JSON such as "[1]" still has to be an object before it can be validated.
    if (!body.is_object())
        throw TutorialCatalogUnavailable();
    // Stands outside the try blocks so that a `TutorialCatalogError` reaches the caller unchanged.
    co_return TutorialCatalog::fromJson(body);
}

} // namespace dadav
