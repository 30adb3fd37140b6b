// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/editor_catalog_assists.h"

#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "features/identify/identify_repository.h"

#include <QPointer>

namespace dadav {

namespace {

// Turns a pasted link into a draft and typed text into catalogue hits, with each controller
// calling the web through a function it was given. The repository constructors wrap these two
// helpers, which hold the repository by value in the coroutine, so it lives until the answer even
// if the controller goes first. A missing repository throws inside the coroutine and so reaches
// the caller's co_await like a failed request. After each wait a controller first checks that it
// still exists and is showing, and only then touches its state and emits changed().
QCoro::Task<IdentifyResult> importWith(std::shared_ptr<IdentifyRepository> repository, QString url) {
    if (!repository)
        throw StateError(QStringLiteral("The web API is not configured."));
    co_return co_await repository->importFromUrl(std::move(url));
}

QCoro::Task<std::vector<CatalogResult>> searchWith(std::shared_ptr<IdentifyRepository> repository,
                                                   QString query) {
    if (!repository)
        throw StateError(QStringLiteral("The web API is not configured."));
    co_return co_await repository->searchCatalog(std::move(query));
}

} // namespace

std::optional<QString> normalizedImportUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(u"http://", Qt::CaseInsensitive) ||
        trimmed.startsWith(u"https://", Qt::CaseInsensitive))
        return trimmed;
    return QStringLiteral("https://") + trimmed;
}

ImportUrlController::ImportUrlController(Import import, QObject* parent)
    : QObject(parent)
    , m_import(std::move(import)) {}

ImportUrlController::ImportUrlController(std::shared_ptr<IdentifyRepository> repository, QObject* parent)
    : ImportUrlController([repository](QString url) { return importWith(repository, std::move(url)); },
                          parent) {}

// Allowed while a page is being read, because submit() looks at the flag only once the answer is
// there.
void ImportUrlController::setOverwrite(bool overwrite) {
    if (m_state.overwrite == overwrite)
        return;
    m_state.overwrite = overwrite;
    Q_EMIT changed();
}

QCoro::Task<void> ImportUrlController::submit() {
    const std::optional<QString> url = normalizedImportUrl(m_state.url);
    // The reading flag lets one request run at a time; a second submit before the answer does
    // nothing.
    if (!url || m_state.reading)
        co_return;
    // The controller can be destroyed during the wait. The pointer then turns null, and it must be
    // tested before any member is used, showing() included.
    QPointer<ImportUrlController> self(this);
    m_state.reading = true;
    m_state.reason.reset();
    Q_EMIT changed();
    IdentifyResult result;
    std::exception_ptr failure;
    try {
        result = co_await m_import(*url);
    } catch (...) {
        // Kept for later instead of being handled here, so that a failure passes the same test for
        // a closed or covered dialog as an answer does.
        failure = std::current_exception();
    }
    if (!self || !showing())
        co_return;
    m_state.reading = false;
    if (failure) {
        m_state.reason = identifyErrorMessage(failure, assist_texts::kImportFailed);
        Q_EMIT changed();
        co_return;
    }
    // An answer may be identified and still carry no draft; both are needed before anything is
    // handed on.
    if (!result.identified || !result.draft) {
        m_state.reason = result.reason.value_or(assist_texts::kImportUnread);
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();
    // Comes last, when reading is already off. The draft is passed by reference into this
    // coroutine's own result, so a slot that needs it later must copy it.
    Q_EMIT imported(*result.draft, m_state.overwrite);
}

// The clock is kept by reference and must outlive the controller.
CatalogSearchController::CatalogSearchController(Search search, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_search(std::move(search))
    , m_clock(clock) {}

CatalogSearchController::CatalogSearchController(std::shared_ptr<IdentifyRepository> repository, Clock& clock,
                                                 QObject* parent)
    : CatalogSearchController(
          [repository](QString query) { return searchWith(repository, std::move(query)); }, clock, parent) {}

void CatalogSearchController::setText(const QString& text) {
    m_text = text;
    // Voids a timer that is still sleeping, even when the new text is too short to start another.
    ++m_timer;
    m_state.query = text.trimmed();
    m_state.error.reset();
    // The trimmed text is measured, so "p " counts as one character. Earlier results stay in the
    // state while a new search runs; only a text that is too short clears them here.
    if (m_state.query.size() >= kMinQuery) {
        m_state.searching = true;
        runDetached(debounce(m_timer, m_state.query), QStringLiteral("catalog search"));
    } else {
        m_state.searching = false;
        m_state.results.clear();
    }
    Q_EMIT changed();
}

void CatalogSearchController::close() {
    m_closed = true;
    ++m_timer;
}

QCoro::Task<void> CatalogSearchController::debounce(quint64 generation, QString query) {
    QPointer<CatalogSearchController> self(this);
    co_await m_clock.sleep(kDebounce);
    // A replaced timer is not interrupted: it wakes as usual, finds a newer generation and leaves
    // without sending.
    if (!self || generation != m_timer || !showing())
        co_return;
    std::vector<CatalogResult> results;
    std::exception_ptr failure;
    try {
        results = co_await m_search(query);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the answer for what the field holds now; an older query's answer is dropped, so the
    // area keeps its progress ring until the current one arrives.
    if (!self || !showing() || m_text.trimmed() != query)
        co_return;
    m_state.searching = false;
    if (failure)
        m_state.error = identifyErrorMessage(failure, assist_texts::kSearchFailed);
    else
        m_state.results = std::move(results);
    Q_EMIT changed();
}

} // namespace dadav
