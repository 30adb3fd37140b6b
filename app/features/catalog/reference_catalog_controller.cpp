// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/reference_catalog_controller.h"

#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/async/detached.h"
#include "features/catalog/reference_catalog_repository.h"

#include <QPointer>

namespace dadav {

namespace {

// A non-object, a missing key and a blank text come back as the same empty string, so callers need
// one test. The contains() check must come first, because operator[] on a const Json requires the
// key to exist.
QString textOf(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key))
        return {};
    return referenceFormText(object[key]).trimmed();
}

// A row without a usable id yields nullopt, which the editor treats as a new reference. A numeric
// id becomes text, so {"id":5} gives "5".
std::optional<QString> idOf(const Json& row) {
    const QString id = textOf(row, "id");
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Runs the staff check; false (and nothing else) without the role.
bool staffCheck(const ReferenceStaffCalls& calls) {
    try {
        // An unset requireAdmin passes. Calling the empty std::function would throw
        // std::bad_function_call, and the catch below would turn that into a refusal.
        if (calls.requireAdmin)
            calls.requireAdmin();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The parameter is a reference held across the await, so callers pass a copy of the calls that
// lives in their own coroutine frame and await the task there. A failure reaches the caller's
// catch.
QCoro::Task<void> refreshCredits(const ReferenceStaffCalls& calls) {
    if (calls.refreshCredits)
        co_await calls.refreshCredits();
}

} // namespace

QString referenceTileTitle(const Json& flattened) {
    // The trim removes the joining blank when one part is missing: an empty brand and "One" join
    // to " One" and show as "One".
    return QStringList{textOf(flattened, "brand"), textOf(flattened, "model")}.join(u' ').trimmed();
}

QString referenceTileSubtitle(const Json& flattened) {
    return textOf(flattened, "variant");
}

std::optional<QString> ReferenceCatalogState::emptyText() const {
    // A running search, an error or a filled list each has its own display, so the sentence gives
    // way to them.
    if (searching || error || !results.empty())
        return std::nullopt;
    // Staff may search with any text, even none, so an empty list means nothing was found. Members
    // get this sentence only from two trimmed characters on; "m " counts as one.
    if (staff || query.trimmed().size() >= 2)
        return QStringLiteral("No references found. Try another brand, model, or barcode.");
    return QStringLiteral("Type at least two characters to search.");
}

ReferenceCatalogController::ReferenceCatalogController(bool staff,
                                                       std::shared_ptr<ReferenceCatalogRepository> repository,
                                                       ReferenceStaffCalls calls, Clock& clock,
                                                       QObject* parent)
    : QObject(parent)
    , m_staff(staff)
    , m_repository(std::move(repository))
    , m_calls(std::move(calls))
    , m_clock(clock) {
    // emptyText() and showsRecent() see only the state, so it carries its own copy of the role
    // flag.
    m_state.staff = staff;
}

ReferenceCatalogController::~ReferenceCatalogController() = default;

void ReferenceCatalogController::start() {
    if (m_staff)
        search();
}

void ReferenceCatalogController::setQuery(const QString& text) {
    // The cut comes before the comparison. With 200 characters stored, typing one more at the end
    // gives the same text, so the call returns without restarting the wait or clearing the list.
    const QString query = text.left(kMaxQuery);
    if (query == m_state.query)
        return;
    m_state.query = query;
    // Sleeping debounces are not cancelled. Each holds the number it was started with and gives up
    // on waking if m_timer has moved on.
    ++m_timer;
    // Raising the generation here, not only when the next search starts, discards an answer still
    // on its way for the old text during the 300 ms wait as well.
    ++m_state.generation;
    m_state.selected.reset();
    m_state.results.clear();
    runDetached(debounce(m_timer), QStringLiteral("reference search"));
    Q_EMIT changed();
}

void ReferenceCatalogController::submit() {
    // Any debounce still asleep now holds an outdated number, so it ends without a second search
    // for the same text.
    ++m_timer;
    search();
}

void ReferenceCatalogController::search() {
    runDetached(runSearch(), QStringLiteral("reference search"));
}

QCoro::Task<void> ReferenceCatalogController::debounce(quint64 timer) {
    // The controller may be destroyed during the sleep. The QPointer then reads null, and it has
    // to be tested before m_timer is touched.
    QPointer<ReferenceCatalogController> self(this);
    co_await m_clock.sleep(kDebounce);
    // If "ma" started timer 1 and "mak" timer 2, the first wakes, finds 1 != 2 and stops; only the
    // second searches.
    if (!self || timer != m_timer)
        co_return;
    co_await runSearch();
}

QCoro::Task<void> ReferenceCatalogController::runSearch() {
    QPointer<ReferenceCatalogController> self(this);
    // This search claims the newest generation, which also outdates an earlier search for the same
    // text, such as a retry.
    const quint64 generation = ++m_state.generation;
    m_state.searching = true;
    m_state.error.reset();
    Q_EMIT changed();
    // The local shared_ptr keeps the repository alive until the answer arrives, even if the
    // controller is gone by then.
    const auto repository = m_repository;
    std::vector<Json> rows;
    // The failure is kept rather than handled in the catch, so that one staleness check below
    // covers answers and errors alike.
    std::exception_ptr failure;
    try {
        rows = co_await repository->search(m_state.query, m_staff);
    } catch (...) {
        failure = std::current_exception();
    }
    // The newest query wins: an older answer changes nothing, not even the progress bar.
    if (!self || generation != m_state.generation)
        co_return;
    if (failure) {
        m_state.error = referenceError(failure);
        m_state.results.clear();
    } else {
        m_state.results = std::move(rows);
    }
    m_state.searching = false;
    Q_EMIT changed();
}

void ReferenceCatalogController::choose(std::size_t index) {
    // The index is checked because the list may have been cleared or replaced since the tile was
    // drawn.
    if (m_state.busy || index >= m_state.results.size())
        return;
    const Json row = m_state.results[index];
    if (m_staff) {
        // The row's id makes this an edit of a stored reference; without one the editor would open
        // it as new.
        edit(row, idOf(row));
        return;
    }
    m_state.selected = row;
    Q_EMIT changed();
}

void ReferenceCatalogController::clearSelection() {
    m_state.selected.reset();
    Q_EMIT changed();
}

// Opening a tile, manual entry, import and identification all end here, so the role and category
// rules hold for each of them. A refused role changes nothing and shows nothing.
void ReferenceCatalogController::edit(const Json& data, std::optional<QString> id) {
    if (!staffCheck(m_calls))
        return;
    // A missing or null category is accepted; only a stated category other than "knife" or "other"
    // is turned away, and then the editing state stays as it was.
    if (data.is_object() && data.contains("category") && !data["category"].is_null()) {
        const QString category = referenceFormText(data["category"]);
        if (category != u"knife" && category != u"other") {
            m_state.error = kReferenceWrongCategory;
            Q_EMIT changed();
            return;
        }
    }
    // Anything that is not an object opens a blank form, since editing must hold a value for the
    // editor to count as open.
    m_state.editing = data.is_object() ? data : Json::object();
    m_state.editingId = std::move(id);
    m_state.error.reset();
    // The counter rises with each accepted call, so two openings of the same row can be told
    // apart.
    ++m_state.editorCounter;
    Q_EMIT changed();
}

void ReferenceCatalogController::enterManually() {
    if (!m_state.busy)
        edit(Json::object());
}

void ReferenceCatalogController::importFromUrl() {
    if (!m_state.busy)
        runDetached(runImport(), QStringLiteral("reference import"));
}

void ReferenceCatalogController::identify() {
    if (!m_state.busy)
        runDetached(runIdentify(), QStringLiteral("reference identify"));
}

// The query is kept and searched again, so the list reflects what was saved in the editor.
void ReferenceCatalogController::editorClosed() {
    m_state.editing.reset();
    m_state.editingId.reset();
    Q_EMIT changed();
    search();
}

QCoro::Task<void> ReferenceCatalogController::runImport() {
    QPointer<ReferenceCatalogController> self(this);
    if (!staffCheck(m_calls) || !m_calls.askImportUrl)
        co_return;
    const std::optional<QString> answer = co_await m_calls.askImportUrl();
    // The role is checked again because it may have changed while the question was open. A
    // cancelled or empty answer ends the import without a message.
    if (!self || !answer || answer->isEmpty() || !staffCheck(m_calls))
        co_return;
    QString url = *answer;
    if (!url.contains(QStringLiteral("://")))
        url = QStringLiteral("https://") + url;
    if (!isReferenceUrl(url)) {
        m_state.error = QStringLiteral("Enter a valid product URL.");
        Q_EMIT changed();
        co_return;
    }
    m_state.busy = true;
    m_state.error.reset();
    Q_EMIT changed();
    // The copy lives in this coroutine, so the callables and what they captured survive the
    // controller being destroyed during an await.
    const ReferenceStaffCalls calls = m_calls;
    try {
        const IdentifyResult result = co_await calls.importFromUrl(url);
        if (!self)
            co_return;
        // Credits are refreshed after a returned import with or without a draft. An import that
        // throws skips this and goes to the catch.
        co_await refreshCredits(calls);
        if (!self)
            co_return;
        if (result.draft && result.draft->is_object()) {
            Json draft = *result.draft;
            // The address actually requested replaces any source_url the draft came with.
            draft["source_url"] = url.toStdString();
            // busy falls before edit() because edit() emits changed(), and listeners should see
            // the open editor and the idle state together.
            m_state.busy = false;
            edit(draft);
        } else {
            m_state.error =
                result.reason.value_or(QStringLiteral("Could not import this product. Try manual entry."));
        }
    } catch (...) {
        // An exception can also arrive after the controller is gone, so the pointer is checked
        // before any member is written.
        if (!self)
            co_return;
        m_state.error = referenceError(std::current_exception());
    }
    m_state.busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> ReferenceCatalogController::runIdentify() {
    QPointer<ReferenceCatalogController> self(this);
    if (!staffCheck(m_calls) || !m_calls.identify)
        co_return;
    const std::optional<Json> draft = co_await m_calls.identify();
    // edit() repeats the staff check and tests the category, so neither is needed here. No id is
    // passed: the draft is a new reference.
    if (self && draft)
        edit(*draft);
}

QString ReferenceEditorState::title() const {
    return id ? QStringLiteral("Edit knife reference") : QStringLiteral("New knife reference");
}

ReferenceEditorController::ReferenceEditorController(const Json& initial, std::optional<QString> id,
                                                     std::shared_ptr<ReferenceCatalogRepository> repository,
                                                     ReferenceStaffCalls calls, std::function<void()> onClose,
                                                     QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_calls(std::move(calls))
    , m_onClose(std::move(onClose)) {
    m_state.id = std::move(id);
    // hydrate() ends by clearing dirty, so it has to run before the flag is worked out.
    // {"brand":"Maker"} without an id starts dirty; the same row with id "5" does not.
    hydrate(initial);
    // An imported or identified draft is unsaved even before anything is typed.
    m_state.dirty = !m_state.id && initial.is_object() && !initial.empty();
}

ReferenceEditorController::~ReferenceEditorController() = default;

// Replaces the version and all field texts from one row and marks the form unchanged. It neither
// sets the id nor emits, so callers do both.
void ReferenceEditorController::hydrate(const Json& row) {
    // Reset first, so that a row without last_seen does not keep the version of the row shown
    // before.
    m_state.version.reset();
    if (row.is_object() && row.contains("last_seen") && !row["last_seen"].is_null())
        m_state.version = referenceFormText(row["last_seen"]);
    const Json flat = referenceDraft(row);
    // The loop follows referenceFields(), not the row, so a field the row lacks does not keep its
    // old text. The flattened draft must hold each of these keys, as operator[] on a const Json
    // does not add them.
    for (const ReferenceField& f : referenceFields())
        m_texts[f.key] = referenceFormText(flat[f.key.toStdString()]);
    m_state.dirty = false;
}

ReferenceValues ReferenceEditorController::values() const {
    ReferenceValues out;
    for (const ReferenceField& f : referenceFields())
        out.insert(f.key, m_texts.value(f.key).trimmed());
    return out;
}

std::optional<QString> ReferenceEditorController::photoUrl() const {
    const QString url = m_texts.value(QStringLiteral("image_url")).trimmed();
    return isReferenceUrl(url) ? std::optional<QString>(url) : std::nullopt;
}

void ReferenceEditorController::setText(const QString& key, const QString& text) {
    // Setting the same text again is ignored, so a widget echoing a text it was just given does
    // not make the form dirty.
    if (m_texts.value(key) == text)
        return;
    m_texts[key] = text;
    m_state.dirty = true;
    // The saved message no longer fits the form after an edit. Errors stay until a later action
    // clears them.
    m_state.status.reset();
    Q_EMIT changed();
}

void ReferenceEditorController::save() {
    if (m_state.busy)
        return;
    QHash<QString, QString> failures;
    std::optional<QString> first;
    // Validation goes through all fields without stopping at the first failure. Each message lands
    // under its field, and the first in field order is also shown at the top, as in "Brand /
    // maker: Required".
    for (const ReferenceField& f : referenceFields()) {
        if (const std::optional<QString> message = referenceValidation(f.key, m_texts.value(f.key))) {
            failures.insert(f.key, *message);
            if (!first)
                first = f.label + QStringLiteral(": ") + *message;
        }
    }
    // Assigned even when empty, which removes the messages of an earlier attempt.
    m_state.fieldErrors = failures;
    if (first) {
        m_state.error = first;
        Q_EMIT changed();
        Q_EMIT showStatus();
        return;
    }
    if (!staffCheck(m_calls)) {
        // The field messages may just have been cleared, so listeners are told even though nothing
        // is sent.
        Q_EMIT changed();
        return;
    }
    runDetached(runSave(), QStringLiteral("reference save"));
}

QCoro::Task<void> ReferenceEditorController::runSave() {
    QPointer<ReferenceEditorController> self(this);
    m_state.busy = true;
    m_state.error.reset();
    m_state.existingId.reset();
    m_state.status.reset();
    Q_EMIT changed();
    const auto repository = m_repository;
    try {
        // Without an id this creates a reference; with one it updates it, and the version tells
        // the server which state the edit was based on.
        const Json row = co_await repository->save(values(), m_state.id, m_state.version);
        if (!self)
            co_return;
        // The stored row replaces the form. A new reference thereby gets its id and version, so
        // the next save is an update instead of a second creation.
        m_state.id = idOf(row);
        hydrate(row);
        m_state.status = kReferenceSaved;
        Q_EMIT textsReplaced();
    } catch (...) {
        if (!self)
            co_return;
        const std::exception_ptr failure = std::current_exception();
        m_state.error = referenceError(failure);
        m_state.existingId.reset();
        try {
            // Rethrowing gives access to the typed exception. Only an ApiException can carry
            // existing_id; anything else ends in the empty catch with the general message already
            // set.
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            if (e.body() && e.body()->is_object() && e.body()->contains("existing_id") &&
                !(*e.body())["existing_id"].is_null())
                m_state.existingId = referenceFormText((*e.body())["existing_id"]);
        } catch (...) {
        }
    }
    m_state.busy = false;
    Q_EMIT changed();
    Q_EMIT showStatus();
}

void ReferenceEditorController::load(const QString& id) {
    if (!m_state.busy)
        runDetached(runLoad(id), QStringLiteral("reference load"));
}

// The id is taken by value because the coroutine can wait on the discard question after load() and
// its reference argument are gone.
QCoro::Task<void> ReferenceEditorController::runLoad(QString id) {
    QPointer<ReferenceEditorController> self(this);
    const bool drop = co_await discard();
    // Another action may have started while the question was open, so busy is tested again along
    // with the role.
    if (!self || !drop || m_state.busy || !staffCheck(m_calls))
        co_return;
    m_state.busy = true;
    m_state.error.reset();
    Q_EMIT changed();
    const auto repository = m_repository;
    try {
        const Json row = co_await repository->get(id);
        if (!self)
            co_return;
        m_state.id = id;
        hydrate(row);
        m_state.existingId.reset();
        m_state.status.reset();
        m_state.fieldErrors.clear();
        Q_EMIT textsReplaced();
    } catch (...) {
        if (!self)
            co_return;
        // On failure the id, version and texts remain those of the row already in the form.
        m_state.error = referenceError(std::current_exception());
    }
    m_state.busy = false;
    Q_EMIT changed();
}

QCoro::Task<bool> ReferenceEditorController::discard() {
    if (!m_state.dirty)
        co_return true;
    // With no way to ask, unsaved edits are kept.
    if (!m_calls.confirmDiscard)
        co_return false;
    // The copy keeps the callable and its captures alive while the question is open, even if the
    // editor is destroyed meanwhile.
    const auto confirm = m_calls.confirmDiscard;
    co_return co_await confirm();
}

void ReferenceEditorController::close() {
    if (!m_state.busy)
        runDetached(runClose(), QStringLiteral("reference editor close"));
}

QCoro::Task<void> ReferenceEditorController::runClose() {
    QPointer<ReferenceEditorController> self(this);
    const bool drop = co_await discard();
    // The callback may destroy this editor, so it is the last thing done here.
    if (self && drop && !m_state.busy && m_onClose)
        m_onClose();
}

void ReferenceEditorController::enrich() {
    if (m_state.busy)
        return;
    const ReferenceValues now = values();
    // values() is trimmed, so a brand or model of blanks alone counts as missing.
    if (now.value(QStringLiteral("brand")).isEmpty() || now.value(QStringLiteral("model")).isEmpty()) {
        m_state.error = kReferenceEnrichNeedsName;
        Q_EMIT changed();
        Q_EMIT showStatus();
        return;
    }
    if (!staffCheck(m_calls))
        return;
    runDetached(runEnrich(), QStringLiteral("reference enrich"));
}

QCoro::Task<void> ReferenceEditorController::runEnrich() {
    QPointer<ReferenceEditorController> self(this);
    m_state.busy = true;
    m_state.error.reset();
    m_state.status.reset();
    Q_EMIT changed();
    const auto repository = m_repository;
    const ReferenceStaffCalls calls = m_calls;
    try {
        const Json proposed = co_await repository->enrich(values());
        if (!self)
            co_return;
        co_await refreshCredits(calls);
        if (!self)
            co_return;
        std::vector<ReferenceChange> changes;
        // Read again after the awaits, so proposals are compared with what the form holds now, not
        // with what was sent.
        const ReferenceValues now = values();
        for (const ReferenceField& f : referenceFields()) {
            const std::string key = f.key.toStdString();
            if (!proposed.contains(key) || proposed[key].is_null())
                continue;
            const Json& proposal = proposed[key];
            // Both sides pass through referenceText(), so a mere difference in spelling, such as
            // "frame_lock" against "frame lock", is no proposal.
            if (referenceFormText(proposal).isEmpty() ||
                referenceText(proposal) == referenceText(Json(now.value(f.key).toStdString())))
                continue;
            // The last value is the starting tick: a proposal for an empty blade_steel starts
            // ticked, one that would replace "liner" does not.
            changes.push_back({f.key, f.label, proposal, now.value(f.key), now.value(f.key).isEmpty()});
        }
        if (changes.empty()) {
            m_state.status = kReferenceNoNewSpecs;
        } else if (calls.review) {
            const std::optional<QStringList> chosen = co_await calls.review(changes);
            if (!self)
                co_return;
            // The role is checked once more because the review may have stayed open for long. A
            // cancelled review leaves the form untouched.
            if (chosen && staffCheck(calls)) {
                bool applied = false;
                for (const ReferenceChange& change : changes) {
                    if (!chosen->contains(change.key))
                        continue;
                    m_texts[change.key] = referenceFormText(change.proposal);
                    applied = true;
                }
                // An empty choice, or one naming no proposed key, leaves dirty as it was.
                if (applied) {
                    m_state.dirty = true;
                    Q_EMIT textsReplaced();
                }
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        m_state.error = referenceError(std::current_exception());
    }
    m_state.busy = false;
    Q_EMIT changed();
    Q_EMIT showStatus();
}

} // namespace dadav
