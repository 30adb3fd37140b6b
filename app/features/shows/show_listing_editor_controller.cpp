// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/show_listing_editor_controller.h"

#include "core/errors/errors.h"
#include "core/errors/failure_text.h"
#include "core/router/route_location.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_haptics.h"
#include "features/shows/shows_providers.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QUrl>

#include <exception>

namespace dadav {

namespace {

// Runs the form for an exhibitor's listing at a show and decides where the user goes afterwards.
// `start` loads the listing with its show, or the show named by the route; with neither, `select`
// supplies a chosen show or the draft of a new one. `save` and `remove` write through the
// repository, drop stale cached answers with `refresh` and send an exit through `leave`. The exit
// rules are free functions over plain values, so they can be worked out without an editor.
const QString kDirectory = QStringLiteral("/shows");

// Gives nullopt when the id can't be made into a path. Closing then falls back to the directory,
// while saving and deleting give no exit at all.
std::optional<QString> showPage(const QString& showId) {
    return segmentLocation(QStringLiteral("/shows/"), showId);
}

// Blank text becomes none, so two spaces give nullopt and ` 12 ` gives `12`.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Closing has an exit in every case. A removed show leads to the directory even if there is a page
// to pop to; next comes the pop, then the show's page. The listing's own show goes ahead of the
// route's: with no page to pop to, a listing at show `a` opened under show `b` leads to the page
// of `a`.
ListingEditorExit listingEditorCloseExit(bool showRemoved, bool canPop,
                                         const std::optional<QString>& listingShowId,
                                         const std::optional<QString>& routeShowId) {
    using Kind = ListingEditorExit::Kind;
    if (showRemoved)
        return {Kind::Go, kDirectory};
    if (canPop)
        return {Kind::Pop, QString()};
    const std::optional<QString> showId = listingShowId ? listingShowId : routeShowId;
    const std::optional<QString> page = showId ? showPage(*showId) : std::nullopt;
    return {Kind::Go, page.value_or(kDirectory)};
}

std::optional<ListingEditorExit> listingEditorSavedExit(bool showRemoved, bool editing, bool canPop,
                                                        const QString& showId) {
    using Kind = ListingEditorExit::Kind;
    if (showRemoved)
        return ListingEditorExit{Kind::Go, kDirectory};
    // Only an edit pops. A new listing moves on to the show's page even when it could pop.
    if (editing && canPop)
        return ListingEditorExit{Kind::Pop, QString()};
    const std::optional<QString> page = showPage(showId);
    if (!page)
        return std::nullopt;
    // Replace takes the finished form out of the history, so going back doesn't return to it.
    return ListingEditorExit{editing ? Kind::Go : Kind::Replace, *page};
}

// Pops whenever it can, as the editor has nothing left to show once the listing is deleted.
std::optional<ListingEditorExit> listingEditorDeletedExit(bool showRemoved, bool canPop,
                                                          const QString& showId) {
    using Kind = ListingEditorExit::Kind;
    if (showRemoved)
        return ListingEditorExit{Kind::Go, kDirectory};
    if (canPop)
        return ListingEditorExit{Kind::Pop, QString()};
    const std::optional<QString> page = showPage(showId);
    if (!page)
        return std::nullopt;
    return ListingEditorExit{Kind::Go, *page};
}

// Blank text means no link. Anything else needs an http or https scheme and a host, so
// `example.com` alone is refused because it has no scheme. The FormatError carries the text that
// `save` puts on the form. A good link is returned trimmed but otherwise as typed, not as QUrl
// would rewrite it.
std::optional<QString> validatedListingLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw FormatError(kListingLinkInvalid);
    return trimmed;
}

// `canPop` is kept as a function and asked when an exit is worked out, because the history can
// change while the form is open.
ShowListingEditor::ShowListingEditor(ProviderContainer& container, std::optional<QString> showId,
                                     std::optional<QString> listingId, std::function<bool()> canPop,
                                     QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_showId(std::move(showId))
    , m_listingId(std::move(listingId))
    , m_canPop(std::move(canPop)) {}

// An edit shows its form from the start, even while loading. An add without a show on hand has to
// wait for `select` or a loaded show.
bool ShowListingEditor::showsForm() const {
    return m_chosen || m_draft || m_showRemoved || editing();
}

ListingShowSummary ShowListingEditor::summary() const {
    ListingShowSummary out;
    // The show can be swapped only for an add that was opened without one; a listing or a route
    // fixes it.
    out.canChange = !m_listingId && !m_showId;
    if (m_chosen) {
        out.name = m_chosen->name;
        out.location = m_chosen->location;
        out.dates = showDateRange(*m_chosen, ShowDateStyle::Short);
    } else if (m_draft) {
        out.name = m_draft->name;
        out.location = m_draft->location;
        out.dates = showDateRange(m_draft->startDate, m_draft->endDate, ShowDateStyle::Short);
    } else {
        // Nothing to name: the show is gone, or hasn't been loaded or picked yet.
        out.name = m_showRemoved ? QStringLiteral("Removed show") : QStringLiteral("Show");
    }
    // An empty location is turned into none, so callers have one case to test for.
    if (out.location && out.location->isEmpty())
        out.location.reset();
    return out;
}

ListingEditorExit ShowListingEditor::closeExit() const {
    // An unset `m_canPop` counts as no page to pop to; the check in front matters, because calling
    // an empty `std::function` throws.
    return listingEditorCloseExit(m_showRemoved, m_canPop && m_canPop(),
                                  m_listing ? std::optional<QString>(m_listing->showId) : std::nullopt,
                                  m_showId);
}

// A listing id goes ahead of a show id. With neither there is nothing to load.
QCoro::Task<void> ShowListingEditor::start() {
    if (editing())
        co_await loadListing();
    else if (m_showId)
        co_await loadShow();
}

// Needs `m_showId`, which `start` has checked. On failure `m_chosen` stays as it was and the
// reason goes to `m_error`.
QCoro::Task<void> ShowListingEditor::loadShow() {
    QPointer<ShowListingEditor> self(this);
    ProviderContainer& container = m_container;
    const QString id = *m_showId;
    m_loading = true;
    Q_EMIT changed();
    try {
        const auto repository = container.read(showsRepositoryProvider);
        Show show = co_await repository->showDetail(id);
        if (self)
            m_chosen = std::move(show);
    } catch (...) {
        if (self)
            m_error = failureText(std::current_exception());
    }
    // Success and failure both come through here, so `m_loading` ends either way while the editor
    // lives.
    if (!self)
        co_return;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ShowListingEditor::loadListing() {
    QPointer<ShowListingEditor> self(this);
    ProviderContainer& container = m_container;
    const QString id = *m_listingId;
    m_loading = true;
    m_loadFailed = false;
    m_error.reset();
    Q_EMIT changed();
    try {
        const auto repository = container.read(showsRepositoryProvider);
        ExhibitorListing listing = co_await repository->listing(id);
        // Waits for the listing first, because the show's id comes from it. An empty result is no
        // failure: it marks the show as removed and leaves the listing open to editing.
        std::optional<Show> show = co_await repository->visibleShow(listing.showId);
        if (self) {
            m_chosen = std::move(show);
            // Tests `m_chosen` and not `show`: an optional that was moved from still counts as
            // holding a value, so `show` would hide a removal or not depending on the move.
            m_showRemoved = !m_chosen;
            // Set only by a complete load. `remove` refuses to run without it, and `save` takes
            // the show's id from it when editing.
            m_listing = listing;
            Q_EMIT filled({.displayName = listing.displayName,
                           .boothNumber = listing.boothNumber.value_or(QString()),
                           .details = listing.blurb.value_or(QString()),
                           .link = listing.linkUrl.value_or(QString())});
        }
    } catch (...) {
        if (self) {
            m_error = failureText(std::current_exception());
            m_loadFailed = true;
        }
    }
    if (!self)
        co_return;
    m_loading = false;
    Q_EMIT changed();
}

// Takes both halves of the selection, so picking a draft clears an earlier show and the other way
// round.
void ShowListingEditor::select(const ShowPickerSelection& selection) {
    m_chosen = selection.show;
    m_draft = selection.draft;
    m_error.reset();
    Q_EMIT changed();
}

// With both cleared, `showsForm` turns false again for an add.
void ShowListingEditor::change() {
    m_chosen.reset();
    m_draft.reset();
    Q_EMIT changed();
}

void ShowListingEditor::refresh(const QString& showId) {
    const auto repository = m_container.read(showsRepositoryProvider);
    m_container.invalidate(showsBrowseProvider(QString()));
    m_container.invalidate(showDetailProvider(showId));
    // Listings are cached by show and viewer together, so the key needs the viewer's id as well.
    m_container.invalidate(showListingsProvider({.showId = showId, .viewerId = repository->viewerId()}));
    m_container.invalidate(upcomingShowsProvider);
    if (m_listingId)
        m_container.invalidate(showListingProvider(*m_listingId));
}

QCoro::Task<void> ShowListingEditor::save(ListingFields fields) {
    if (!canSave())
        co_return;
    const QString name = fields.displayName.trimmed();
    // Checked before the haptic and `m_busy`, so a missing name leaves the form as it is. The link
    // is checked later, inside the try, and takes the failure path.
    if (name.isEmpty()) {
        m_error = kListingNameRequired;
        Q_EMIT changed();
        co_return;
    }
    showsHeavyImpact(m_container);
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();

    QPointer<ShowListingEditor> self(this);
    ProviderContainer& container = m_container;
    const bool editingListing = editing();
    std::exception_ptr failure;
    try {
        // Comes before the requests, so a bad link can't leave a newly added show without its
        // listing.
        const std::optional<QString> link = validatedListingLink(fields.link);
        const auto repository = container.read(showsRepositoryProvider);
        QString showId;
        if (editingListing) {
            showId = m_listing->showId;
            Json values = Json::object();
            values["display_name"] = name.toStdString();
            // Optional fields go through `trimmedOrNone`, so clearing a field in the form also
            // clears the stored value.
            values["booth_number"] = json::fromText(trimmedOrNone(fields.boothNumber));
            values["blurb"] = json::fromText(trimmedOrNone(fields.details));
            values["link_url"] = json::fromText(link);
            (void)co_await repository->updateListing(*m_listingId, std::move(values));
        } else {
            if (m_chosen) {
                showId = m_chosen->id;
            } else if (m_draft) {
                // Copied because the pending request must not depend on `m_draft`, which may
                // change or go while it runs.
                const ShowDraft draft = *m_draft;
                Show added = co_await repository->createShow(draft);
                // The id is taken before `added` is moved into `m_chosen`.
                showId = added.id;
                // The show is in the directory now: a retry adds only the listing.
                if (self) {
                    m_chosen = std::move(added);
                    m_draft.reset();
                    Q_EMIT changed();
                }
            } else {
                // Neither a show nor a draft was picked; the handler below puts this text on the
                // form.
                throw FormatError(kListingShowMissing);
            }
            (void)co_await repository->createListing(showId, name, fields.boothNumber, fields.details, link);
        }
        refresh(showId);
        if (self) {
            const std::optional<ListingEditorExit> exit =
                listingEditorSavedExit(m_showRemoved, editingListing, m_canPop && m_canPop(), showId);
            // Without an exit the form stays open, and `m_busy` is cleared below.
            if (exit)
                Q_EMIT leave(*exit);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showsErrorHaptic(container);
        if (!self)
            co_return;
        // Rethrown to tell the two kinds apart: a FormatError already carries text meant for the
        // form, while other failures are worded by `failureText`.
        try {
            std::rethrow_exception(failure);
        } catch (const FormatError& malformed) {
            m_error = QString::fromStdString(malformed.what());
        } catch (...) {
            m_error = failureText(failure);
        }
    }
    // A listener of `leave` may have destroyed the editor, so the pointer is checked again before
    // `m_busy` is touched.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> ShowListingEditor::remove(ListingDeleteConfirm confirm) {
    if (!m_listing || m_busy)
        co_return;
    QPointer<ShowListingEditor> self(this);
    ProviderContainer& container = m_container;
    // Both ids are copied now, because the editor may be gone by the time the confirmation is
    // answered.
    const QString id = *m_listingId;
    const QString showId = m_listing->showId;
    // The answer is awaited before `m_busy` is set, so declining leaves the state as it was and
    // sends no signal. `self` is tested second, after the wait that could have outlived the
    // editor.
    if (!co_await confirm() || !self)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    try {
        const auto repository = container.read(showsRepositoryProvider);
        co_await repository->deleteListing(id);
        refresh(showId);
        showsHeavyImpact(container);
        if (self) {
            const std::optional<ListingEditorExit> exit =
                listingEditorDeletedExit(m_showRemoved, m_canPop && m_canPop(), showId);
            // As in `save`, an id that gives no path means no exit, and the form stays.
            if (exit)
                Q_EMIT leave(*exit);
        }
    } catch (...) {
        // Uses the local reference, as this feedback is given even when the editor is gone.
        showsErrorHaptic(container);
        if (self)
            m_error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
