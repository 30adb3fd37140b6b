// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_screen_controller.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"
#include "features/vault/reports/compare_ids.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVaultScreen, "dadav.vault.screen")

namespace dadav {

namespace {

// Compares position by position, so the same items in another order count as a change. The size
// check comes first because the loop indexes entries by the length of list.
bool sameList(const std::vector<VaultEntry>& entries, const std::vector<Knife>& list) {
    if (entries.size() != list.size())
        return false;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!(*entries[i].knife == list[i]))
            return false;
    return true;
}

// A preference write follows its state change; a store that refuses it changes nothing on screen.
template <typename Write>
void writePreference(ProviderContainer& container, const QString& key, Write write) {
    // Getting the store and writing to it are both inside the try, so a store that cannot be had
    // is logged just like one that refuses the write.
    try {
        write(*container.read(preferencesProvider));
    } catch (const std::exception& error) {
        qCWarning(lcVaultScreen) << "could not store" << key << error.what();
    }
}

} // namespace

// The ids come in the order of the rows on screen, which is the current sort.
QStringList VaultScreenView::visibleIds() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(visible.size()));
    for (const KnifeRef& item : visible)
        ids.append(item->id);
    return ids;
}

// Sets up the cycle the class runs on. A provider change or a setter updates m_state or m_live,
// then touch() marks the view dirty and emits changed(), and the next view() call rebuilds it once
// in recompute(). The starting state is filled in before the listeners are added, because three of
// them concern data that may already be there and all but the first run at once.
VaultScreenController::VaultScreenController(ProviderContainer& container,
                                             const std::optional<QString>& select, QObject* parent)
    : QObject(parent)
    , m_container(container) {
    // Has to be set before the listeners: memberChanged() is called at once and returns early only
    // if the id matches. Otherwise it would throw away the selection taken from select.
    m_state.memberId = container.read(currentUserIdProvider);
    if (select)
        m_state.selection = compareIds(select);
    loadPreferences();

    const ListenOptions now{.fireImmediately = true};
    // The callback has nothing to do, as setTableEditing() is what writes this provider here; the
    // call just holds a subscription to it.
    container.listen(this, collectionEditingProvider, [](const auto&, const auto&) {});
    container.listen(
        this, currentUserIdProvider,
        [this](const auto&, const std::optional<QString>& member) { memberChanged(member); }, now);
    container.listen(
        this, vaultListProvider, [this](const auto&, const auto&) { listChanged(); }, now);
    container.listen(
        this, vaultOutboxProvider, [this](const auto&, const auto&) { touch(); }, now);
    container.listen(
        this, subVaultsProvider, [this](const auto&, const auto&) { touch(); }, now);
}

VaultScreenController::~VaultScreenController() = default;

// The values are assigned one by one, so if a later read throws, the earlier ones stay and the
// rest keep their defaults. A missing or unknown sort name also leaves the default sort in place.
void VaultScreenController::loadPreferences() {
    try {
        const std::shared_ptr<Preferences> prefs = m_container.read(preferencesProvider);
        m_state.labelsCollapsed = prefs->getBool(kVaultLabelsCollapsedKey).value_or(false);
        m_state.tableView = prefs->getBool(kVaultTableViewKey).value_or(false);
        m_state.sort = vaultSortFromName(prefs->getString(kVaultSortKey)).value_or(m_state.sort);
    } catch (const std::exception& error) {
        qCWarning(lcVaultScreen) << "preferences unavailable, defaults kept:" << error.what();
    }
}

void VaultScreenController::memberChanged(const std::optional<QString>& member) {
    if (member == m_state.memberId)
        return;
    // Search, sort and filters stay; what belonged to the other member's table and picks does not.
    m_state.memberId = member;
    m_state.tableEditing = false;
    m_state.selection.reset();
    m_frozen.reset();
    // Without the snapshot the rows come from m_live again, so the sorted copy has to be rebuilt
    // too, or it would go on showing the dropped snapshot.
    touch(true);
}

// Re-indexes only when the content has really changed. While there is no value, as with a first
// load or a failure without data, the last known rows stay in m_live.
void VaultScreenController::listChanged() {
    const AsyncValue<std::vector<Knife>> list = m_container.read(vaultListProvider);
    if (const std::vector<Knife>* items = list.valueOrNull()) {
        // m_hasList makes a first list count even when it is empty. An empty m_live already equals
        // an empty list, so without the flag setTableEditing() would never learn that a list had
        // arrived.
        if (!m_hasList || !sameList(m_live, *items)) {
            m_live = indexVaultItems(*items);
            m_hasList = true;
            // During table editing the rows come from the snapshot, so a new live list needs no
            // sorting yet; setTableEditing(false) asks for it later.
            touch(!m_frozen);
            return;
        }
    }
    // The rows are the same, but the provider may have moved between loading, data and error,
    // which the view's phase depends on.
    touch();
}

// Does no work itself, so several changes between two reads cost one rebuild. A plain touch()
// leaves an earlier request for sorting standing. The signal goes out last, so a listener that
// calls view() straight away sees the new state.
void VaultScreenController::touch(bool order) {
    m_dirty = true;
    if (order)
        m_orderDirty = true;
    Q_EMIT changed();
}

// The reference points at m_view, which the next rebuild overwrites, so a caller that needs the
// old values later has to copy them.
const VaultScreenView& VaultScreenController::view() {
    if (m_dirty)
        recompute();
    return m_view;
}

void VaultScreenController::recompute() {
    // Editing can be on without a snapshot if no list had arrived when it started; the live rows
    // are shown then.
    const bool frozen = m_state.tableEditing && m_frozen;
    const std::vector<VaultEntry>& content = frozen ? *m_frozen : m_live;
    if (m_orderDirty) {
        // Sorts a copy, because m_live has to keep the provider's order for sameList() to compare
        // by position.
        m_sorted = content;
        sortVaultEntries(m_sorted, m_state.sort);
        m_orderDirty = false;
    }
    VaultScreenView v;

    const AsyncValue<std::vector<Knife>> list = m_container.read(vaultListProvider);
    // With a snapshot the phase stays Data even if a refetch is loading or has failed, so the
    // table being edited does not vanish. Otherwise an error wins over an older value, and with
    // neither the phase keeps its default.
    if (frozen || (list.hasValue() && !list.isError())) {
        v.phase = VaultListPhase::Data;
    } else if (list.isError()) {
        v.phase = VaultListPhase::Error;
        v.error = list.error();
    }

    const AsyncValue<std::vector<VaultMutation>> outbox = m_container.read(vaultOutboxProvider);
    if (const auto* queued = outbox.valueOrNull())
        for (const VaultMutation& write : *queued)
            v.pendingIds.insert(write.id);
    const AsyncValue<std::vector<SubVault>> subVaults = m_container.read(subVaultsProvider);
    if (const auto* known = subVaults.valueOrNull())
        v.subVaults = *known;

    // The choice stays in m_state even if its sub-vault is not in the list, and just has no
    // effect. So a choice made before the sub-vaults have loaded applies once they arrive.
    const auto& chosenVault = m_state.selectedSubVaultId;
    if (chosenVault && std::any_of(v.subVaults.begin(), v.subVaults.end(),
                                   [&](const SubVault& s) { return s.id == *chosenVault; }))
        v.effectiveSubVaultId = chosenVault;
    // Narrowed by sub-vault alone. The categories, labels, portfolio figures and the total in the
    // status line come from here, so searching or filtering does not change them.
    v.scoped = knivesOf(filterVaultItems(content, std::nullopt, v.effectiveSubVaultId));

    v.presentCategories = presentVaultCategories(v.scoped);
    const auto& chosenCategory = m_state.selectedCategory;
    // A category that no item in scope has is ignored, as it would leave the list empty.
    if (chosenCategory && std::any_of(v.presentCategories.begin(), v.presentCategories.end(),
                                      [&](const EdcCategory* c) { return c->key == *chosenCategory; }))
        v.effectiveCategory = chosenCategory;

    v.labelUniverse = vaultLabelUniverse(v.scoped);
    QSet<QString> universeIds;
    for (const KnifeLabel& label : v.labelUniverse)
        universeIds.insert(label.id);
    VaultFilter filter{.query = m_state.query,
                       .favoritesOnly = m_state.favoritesOnly,
                       .labelIds = {},
                       .category = v.effectiveCategory};
    // Labels missing from the scope are skipped but stay in m_state. With labels a and b in scope
    // and b, x, a picked in that order, activeLabels becomes b, a, while the chips below follow
    // the order of the label universe.
    for (const QString& id : m_state.labelFilter)
        if (universeIds.contains(id)) {
            v.activeLabels.append(id);
            filter.labelIds.insert(id);
        }
    for (const KnifeLabel& label : v.labelUniverse)
        if (filter.labelIds.contains(label.id))
            v.activeLabelChips.push_back(label);

    // The content is kept in the sort's order, so a keystroke or a filter only walks it once.
    const QString needle = m_state.query.trimmed().toLower();
    for (const VaultEntry& entry : m_sorted) {
        const Knife& item = *entry.knife;
        // m_sorted covers the whole content, so the sub-vault has to be checked again here;
        // v.scoped is already narrowed but not sorted.
        if (v.effectiveSubVaultId && item.subVaultId != v.effectiveSubVaultId)
            continue;
        if (v.effectiveCategory && item.category != *v.effectiveCategory)
            continue;
        if (passesVaultFilter(entry, filter, needle))
            v.visible.push_back(entry.knife);
    }

    v.portfolio = portfolioFigures(v.scoped);
    v.portfolioPill = portfolioPill(v.portfolio);
    const auto activeCount = static_cast<int>(v.activeLabels.size());
    v.statusLine = vaultStatusLine(static_cast<int>(v.visible.size()), static_cast<int>(v.scoped.size()),
                                   m_state.sort, m_state.favoritesOnly, activeCount);
    // With three labels in scope, the collapsed text is "Labels (1 active)" when one of them
    // filters and "Labels (3)" when none does.
    if (!m_state.labelsCollapsed)
        v.labelsToggleText = QStringLiteral("Hide labels");
    else if (activeCount > 0)
        v.labelsToggleText = QStringLiteral("Labels (%1 active)").arg(activeCount);
    else
        v.labelsToggleText = QStringLiteral("Labels (%1)").arg(v.labelUniverse.size());

    if (m_state.selection) {
        // Counts every pick, even those the filters hide. The title shows the full number, while
        // the button stops at kMaxComparedItems, the same cut that launchCompare() makes.
        const auto picked = static_cast<int>(m_state.selection->size());
        v.title = QString::number(picked) + QStringLiteral(" selected");
        v.compareEnabled = picked >= 2;
        v.compareButtonText = v.compareEnabled
                                  ? QStringLiteral("Compare (%1)").arg(std::min(picked, kMaxComparedItems))
                                  : QStringLiteral("Pick 2 to compare");
    } else {
        v.title = QStringLiteral("The Vault");
    }
    m_view = std::move(v);
    // Cleared last: if something above throws, the old view stays and the next view() call tries
    // again.
    m_dirty = false;
}

// Counts within the sub-vault, so the numbers do not shrink as the search or other filters narrow
// the list.
QHash<QString, int> VaultScreenController::labelCounts() {
    return vaultLabelCounts(view().scoped);
}

void VaultScreenController::setQuery(const QString& text) {
    m_state.query = text;
    touch();
}

void VaultScreenController::clearSearch() {
    setQuery(QString());
}

void VaultScreenController::toggleFavoritesOnly() {
    m_state.favoritesOnly = !m_state.favoritesOnly;
    touch();
}

void VaultScreenController::chooseCategory(const std::optional<QString>& key) {
    m_state.selectedCategory = key;
    touch();
}

// removeOne() reports whether the label was there, so one call both tests and removes; new labels
// go to the end.
void VaultScreenController::toggleLabel(const QString& labelId) {
    if (!m_state.labelFilter.removeOne(labelId))
        m_state.labelFilter.append(labelId);
    touch();
}

void VaultScreenController::clearLabelFilter() {
    m_state.labelFilter.clear();
    touch();
}

// The category and labels were picked from the previous scope, so they are cleared; the search
// text and the favorites filter carry over.
void VaultScreenController::chooseSubVault(const std::optional<QString>& subVaultId) {
    m_state.selectedSubVaultId = subVaultId;
    m_state.selectedCategory.reset();
    m_state.labelFilter.clear();
    touch();
}

// Deleting a sub-vault that is not the chosen one changes nothing here. Unlike chooseSubVault(),
// this keeps the category and labels.
void VaultScreenController::subVaultDeleted(const QString& subVaultId) {
    if (m_state.selectedSubVaultId != subVaultId)
        return;
    m_state.selectedSubVaultId.reset();
    touch();
}

// An empty list means that selection mode is on with nothing picked; no list at all means that it
// is off. Entering again also drops earlier picks.
void VaultScreenController::enterSelection() {
    m_state.selection = QStringList();
    touch();
}

void VaultScreenController::cancelSelection() {
    m_state.selection.reset();
    touch();
}

void VaultScreenController::toggleSelected(const QString& itemId) {
    if (!m_state.selection)
        return;
    if (!m_state.selection->removeOne(itemId))
        m_state.selection->append(itemId);
    touch();
}

// Takes the first kMaxComparedItems ids in the order they were picked, then leaves selection mode.
// Encoding also turns a comma inside an id into %2C, so the plain commas only separate ids: "a,b"
// and "c" give ids=a%2Cb,c.
QString VaultScreenController::launchCompare() {
    QStringList ids;
    for (const QString& id : m_state.selection.value_or(QStringList()).mid(0, kMaxComparedItems))
        // Ids may come from a link's "select" query: encoded, they stay one query value.
        ids.append(QString::fromLatin1(QUrl::toPercentEncoding(id)));
    m_state.selection.reset();
    touch();
    return QStringLiteral("/vault/compare?ids=") + ids.join(u',');
}

void VaultScreenController::setExporting(bool running) {
    m_state.exporting = running;
    touch();
}

void VaultScreenController::setBulkRunning(bool running) {
    m_state.bulkRunning = running;
    touch();
}

void VaultScreenController::setSort(VaultSort sort) {
    m_state.sort = sort;
    // Sorts again even during table editing, in which case the snapshot is what gets reordered.
    touch(true);
    writePreference(m_container, kVaultSortKey,
                    [&](Preferences& prefs) { prefs.setString(kVaultSortKey, vaultSortName(sort)); });
}

void VaultScreenController::setTableView(bool table) {
    // Ignored while the table is being edited, and the stored preference stays as it was too.
    if (m_state.tableEditing)
        return;
    m_state.tableView = table;
    touch();
    writePreference(m_container, kVaultTableViewKey,
                    [&](Preferences& prefs) { prefs.setBool(kVaultTableViewKey, table); });
}

void VaultScreenController::toggleLabelsCollapsed() {
    // Kept in a local because touch() runs listeners before the write, and the value stored should
    // be the one set here.
    const bool collapsed = !m_state.labelsCollapsed;
    m_state.labelsCollapsed = collapsed;
    touch();
    writePreference(m_container, kVaultLabelsCollapsedKey,
                    [&](Preferences& prefs) { prefs.setBool(kVaultLabelsCollapsedKey, collapsed); });
}

// Starting to edit freezes the current rows, so a list refresh cannot replace them under the user.
// Ending drops the snapshot and goes back to the live rows. Calling it again with true keeps the
// first snapshot.
void VaultScreenController::setTableEditing(bool editing) {
    m_state.tableEditing = editing;
    if (!editing)
        m_frozen.reset();
    else if (!m_frozen && m_hasList)
        m_frozen = m_live; // the same records: rows hidden by the filters keep their drafts
    touch(true);
    m_container.notifier(collectionEditingProvider).setState(editing);
    // saveTableRow() refreshes only the single item's provider, so the list catches up with the
    // saved rows here.
    if (!editing)
        m_container.invalidate(vaultListProvider);
}

// Saves one edited row for the signed-in member. The arguments are taken by value because the
// coroutine still uses them after it has been suspended. The result of update() is passed on as it
// is, empty or not.
QCoro::Task<std::optional<Knife>> VaultScreenController::saveTableRow(Knife item, Json patch) {
    // The controller may be destroyed while the request runs; the pointer then turns null, where a
    // plain this would dangle.
    QPointer<VaultScreenController> self(this);
    ProviderContainer& container = m_container;
    const std::optional<QString> member = container.read(currentUserIdProvider);
    if (!member || item.userId != *member)
        throw CollectionSaveAborted();
    // updatedAt is handed to update() along with the patch, so a row without one is refused before
    // the repository is called.
    if (!item.updatedAt || item.updatedAt->isEmpty())
        throw VaultOfflineWriteException(kRowNeedsRefresh);
    const std::shared_ptr<VaultRepository> repository = container.read(vaultRepositoryProvider);
    std::optional<Knife> saved = co_await repository->update(item.id, std::move(patch), item.updatedAt);
    // The member may have signed out or changed during the wait. The abort keeps the result from
    // the caller but does not undo a write that has already gone through.
    if (!self || self->m_container.read(currentUserIdProvider) != member)
        throw CollectionSaveAborted();
    self->m_container.invalidate(knifeProvider(item.id));
    co_return saved;
}

} // namespace dadav
