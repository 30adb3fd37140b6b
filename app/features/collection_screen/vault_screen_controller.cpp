// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/vault_screen_controller.h"

#include "core/async/clock.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/push_offer.h"
#include "core/state/provider_container.h"
#include "data/compare_ids.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVaultScreen, "dadav.vault.screen")

namespace dadav {

namespace {

// Compares by value and by position, so a reordered list counts as different. The size check comes
// first because the loop indexes both lists with the same i.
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
    // Reading the provider stands inside the try as well, so a store that cannot even be opened
    // ends in a log line. The key is used just for that message; the callback names its own key
    // when it writes.
    try {
        write(*container.read(preferencesProvider));
    } catch (const std::exception& error) {
        qCWarning(lcVaultScreen) << "could not store" << key << error.what();
    }
}

} // namespace

// Tells which part of the screen edits a column. A key that is not listed, an unknown one
// included, falls through to the ordinary editor, so a new column that needs its own handling must
// be added here.
VaultManagedCell vaultManagedCell(const QString& columnKey) {
    if (columnKey == u"labels")
        return VaultManagedCell::Labels;
    static const QStringList listing{QStringLiteral("for_sale_at"), QStringLiteral("ask_price"),
                                     QStringLiteral("ask_currency"), QStringLiteral("ask_kind"),
                                     QStringLiteral("ask_note")};
    if (listing.contains(columnKey))
        return VaultManagedCell::Listing;
    if (columnKey == u"cover_image_shareable")
        return VaultManagedCell::PhotoConsent;
    if (columnKey == u"cover_image_url")
        return VaultManagedCell::Photos;
    return VaultManagedCell::Editor;
}

QStringList VaultScreenView::visibleIds() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(visible.size()));
    for (const KnifeRef& item : visible)
        ids.append(item->id);
    return ids;
}

VaultScreenController::VaultScreenController(ProviderContainer& container,
                                             const std::optional<QString>& select, QObject* parent,
                                             Clock* clock, std::optional<PushOffer> offer)
    : QObject(parent)
    , m_container(container)
    , m_clock(clock ? *clock : Clock::system())
    , m_offer(std::move(offer)) {
    // Must be set before the member listener below, which fires at once. That first call then
    // finds the same member and returns early; otherwise memberChanged would reset the selection
    // made from "select".
    m_state.memberId = container.read(currentUserIdProvider);
    if (select)
        m_state.selection = compareIds(select);
    loadPreferences();

    // Each listener using this option runs once inside the constructor, so the state is filled
    // before the first view(). Nobody outside can be connected to changed() yet, so the signals
    // sent here go unheard.
    const ListenOptions now{.fireImmediately = true};
    container.listen(this, collectionEditingProvider, [](const auto&, const auto&) {});
    container.listen(
        this, currentUserIdProvider,
        [this](const auto&, const std::optional<QString>& member) { memberChanged(member); }, now);
    // The listeners keep what the view needs, so that a recompute never copies the list out.
    container.listen(
        this, vaultListProvider,
        [this](const auto&, const AsyncValue<std::vector<Knife>>& list) { listChanged(list); }, now);
    container.listen(
        this, vaultOutboxProvider,
        [this](const auto&, const AsyncValue<std::vector<VaultMutation>>& outbox) {
            // The set is rebuilt from the whole outbox each time, so an item leaves it once its
            // last queued write is gone. Several writes for one item collapse into one id, and an
            // outbox without a value leaves the set empty.
            m_pendingIds.clear();
            if (const auto* queued = outbox.valueOrNull())
                for (const VaultMutation& write : *queued)
                    m_pendingIds.insert(write.id);
            touch(kScopeChanged);
        },
        now);
    container.listen(
        this, subVaultsProvider,
        [this](const auto&, const AsyncValue<std::vector<SubVault>>& subVaults) {
            const auto* known = subVaults.valueOrNull();
            // Without a value the list is emptied. The chosen sub-vault id stays in the state, and
            // recomputeScope applies it again once that id is known.
            m_subVaults = known ? *known : std::vector<SubVault>{};
            touch(kScopeChanged);
        },
        now);
}

VaultScreenController::~VaultScreenController() = default;

// Each missing value keeps its default, and a sort name that is not recognised leaves the current
// sort. If a read throws halfway, the values read before it stay in place.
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
    // The list provider keeps the previous member's list while it reloads: none of it is shown.
    m_live.clear();
    m_hasList = false;
    m_hasListValue = false;
    m_listError = nullptr;
    // While this is set, listChanged ignores loading states, even those that still carry a list,
    // so the previous member's pieces cannot come back through it.
    m_awaitingMemberList = true;
    touch(kScopeChanged | kOrderChanged);
    // The new member's read may settle within this same change with a list equal to the last one
    // (two members without pieces), which raises no change of its own: look once the change ran.
    QTimer::singleShot(0, this, [this] {
        if (m_awaitingMemberList)
            listChanged(m_container.read(vaultListProvider));
    });
}

void VaultScreenController::listChanged(const AsyncValue<std::vector<Knife>>& list) {
    if (m_awaitingMemberList) {
        if (list.isLoading()) {
            touch(kScopeChanged);
            return;
        }
        m_awaitingMemberList = false;
        // No list of the new member exists at this point, so a value that comes with the error is
        // not taken over. m_hasListValue is still false from memberChanged, and the view shows the
        // error phase.
        if (list.isError()) {
            m_listError = list.error();
            touch(kScopeChanged);
            return;
        }
    }
    m_listError = list.isError() ? list.error() : nullptr;
    m_hasListValue = list.hasValue();
    if (const std::vector<Knife>* items = list.valueOrNull()) {
        // An equal list keeps the existing index and its records and triggers no new sort. The
        // m_hasList test matters for an empty first list: it equals the empty m_live, yet it must
        // still be marked as received, or setTableEditing could not freeze it.
        if (!m_hasList || !sameList(m_live, *items)) {
            m_live = indexVaultItems(*items);
            m_hasList = true;
            // While a frozen copy exists the table draws from that, so a new live list leaves its
            // order valid. setTableEditing raises the order flag when the copy is dropped.
            touch(m_frozen ? kScopeChanged : kScopeChanged | kOrderChanged);
            return;
        }
    }
    touch(kScopeChanged);
}

// Just collects flags and announces the change; the work waits for view(). Several changes between
// two reads therefore cost one recompute, though each sends its own signal.
void VaultScreenController::touch(unsigned changes) {
    m_changes |= changes;
    Q_EMIT changed();
}

// Recomputes at most once per batch of changes, in the order sort, scope, visible. The returned
// reference points into the controller, so its contents change with a later call that finds new
// flags.
const VaultScreenView& VaultScreenController::view() {
    if (m_changes == 0)
        return m_view;
    const bool frozen = m_state.tableEditing && m_frozen;
    const std::vector<VaultEntry>& content = frozen ? *m_frozen : m_live;
    // m_order holds positions in content, so it must never outlive a change of length:
    // recomputeVisible uses the positions as indexes without checking them.
    if ((m_changes & kOrderChanged) || m_order.size() != content.size())
        m_order = vaultSortOrder(content, m_state.sort);
    // Has to run before recomputeVisible, which reads the effective sub-vault, the present
    // categories and the label universe set here. A search or a filter skips this step and reuses
    // them.
    if (m_changes & kScopeChanged)
        recomputeScope(content, frozen);
    recomputeVisible(content);
    // Cleared at the very end, so an exception in a recompute leaves the flags up and the next
    // call tries again.
    m_changes = 0;
    return m_view;
}

void VaultScreenController::recomputeScope(const std::vector<VaultEntry>& content, bool frozen) {
    VaultScreenView& v = m_view;
    v.phase = VaultListPhase::Loading;
    v.error = nullptr;
    // A list once shown stays on screen when a later read of it fails (a refresh without an answer):
    // the refresh says so in its snack bar.
    if (frozen || m_hasListValue) {
        v.phase = VaultListPhase::Data;
    } else if (m_listError) {
        v.phase = VaultListPhase::Error;
        v.error = m_listError;
    }
    v.pendingIds = m_pendingIds;
    v.subVaults = m_subVaults;

    const auto& chosenVault = m_state.selectedSubVaultId;
    // The chosen id is applied just while such a sub-vault exists. If it is unknown, because the
    // list is not there yet for instance, the whole vault is shown and the choice itself is kept.
    v.effectiveSubVaultId.reset();
    if (chosenVault && std::any_of(v.subVaults.begin(), v.subVaults.end(),
                                   [&](const SubVault& s) { return s.id == *chosenVault; }))
        v.effectiveSubVaultId = chosenVault;
    // Scoped items are narrowed by the sub-vault alone. Categories, labels and portfolio figures
    // come from them, so these stay put while the user types a query or picks a filter.
    v.scoped = knivesOf(filterVaultItems(content, std::nullopt, v.effectiveSubVaultId));
    v.presentCategories = presentVaultCategories(v.scoped);
    v.labelUniverse = vaultLabelUniverse(v.scoped);
    v.portfolio = portfolioFigures(v.scoped);
    v.portfolioPill = portfolioPill(v.portfolio);
}

void VaultScreenController::recomputeVisible(const std::vector<VaultEntry>& content) {
    VaultScreenView& v = m_view;
    const auto& chosenCategory = m_state.selectedCategory;
    // A chosen category that no scoped item has is ignored for now instead of emptying the list;
    // it takes effect again when such an item appears.
    v.effectiveCategory.reset();
    if (chosenCategory && std::any_of(v.presentCategories.begin(), v.presentCategories.end(),
                                      [&](const EdcCategory* c) { return c->key == *chosenCategory; }))
        v.effectiveCategory = chosenCategory;

    QSet<QString> universeIds;
    for (const KnifeLabel& label : v.labelUniverse)
        universeIds.insert(label.id);
    VaultFilter filter{.query = m_state.query,
                       .favoritesOnly = m_state.favoritesOnly,
                       .labelIds = {},
                       .category = v.effectiveCategory};
    v.activeLabels.clear();
    // Chosen labels that no scoped item carries are skipped, and if none is left the label filter
    // is off. activeLabels keeps the order in which they were picked, while the chips below follow
    // the universe's name order.
    for (const QString& id : m_state.labelFilter)
        if (universeIds.contains(id)) {
            v.activeLabels.append(id);
            filter.labelIds.insert(id);
        }
    v.activeLabelChips.clear();
    for (const KnifeLabel& label : v.labelUniverse)
        if (filter.labelIds.contains(label.id))
            v.activeLabelChips.push_back(label);

    // The content's sort order is kept, so a keystroke or a filter only walks it once.
    const QString needle = m_state.query.trimmed().toLower();
    v.visible.clear();
    for (const std::uint32_t at : m_order) {
        const VaultEntry& entry = content[at];
        const Knife& item = *entry.knife;
        // The sub-vault is tested again because m_order covers the whole content, not v.scoped.
        // Walking the scoped list instead would lose the sort order.
        if (v.effectiveSubVaultId && item.subVaultId != v.effectiveSubVaultId)
            continue;
        if (v.effectiveCategory && item.category != *v.effectiveCategory)
            continue;
        if (passesVaultFilter(entry, filter, needle))
            v.visible.push_back(entry.knife);
    }

    const auto activeCount = static_cast<int>(v.activeLabels.size());
    v.statusLine = vaultStatusLine(static_cast<int>(v.visible.size()), static_cast<int>(v.scoped.size()),
                                   m_state.sort, m_state.favoritesOnly, activeCount);
    if (!m_state.labelsCollapsed)
        v.labelsToggleText = QStringLiteral("Hide labels");
    else if (activeCount > 0)
        v.labelsToggleText = QStringLiteral("Labels (%1 active)").arg(activeCount);
    else
        v.labelsToggleText = QStringLiteral("Labels (%1)").arg(v.labelUniverse.size());

    v.compareEnabled = false;
    v.compareButtonText.clear();
    if (m_state.selection) {
        // The title counts each pick, but the button stops at kMaxComparedItems, since
        // launchCompare takes no more than that. With one pick the button is disabled and says
        // what is still needed.
        const auto picked = static_cast<int>(m_state.selection->size());
        v.title = QString::number(picked) + QStringLiteral(" selected");
        v.compareEnabled = picked >= 2;
        v.compareButtonText = v.compareEnabled
                                  ? QStringLiteral("Compare (%1)").arg(std::min(picked, kMaxComparedItems))
                                  : QStringLiteral("Pick 2 to compare");
    } else {
        v.title = QStringLiteral("The Vault");
    }
}

QHash<QString, int> VaultScreenController::labelCounts() {
    // Goes through view() so that pending changes are applied first. The counts cover the scoped
    // items, so they do not shrink as a search or a label filter hides pieces.
    return vaultLabelCounts(view().scoped);
}

void VaultScreenController::setQuery(const QString& text) {
    m_state.query = text;
    touch(kVisibleChanged);
}

void VaultScreenController::clearSearch() {
    setQuery(QString());
}

void VaultScreenController::toggleFavoritesOnly() {
    m_state.favoritesOnly = !m_state.favoritesOnly;
    touch(kVisibleChanged);
}

void VaultScreenController::chooseCategory(const std::optional<QString>& key) {
    m_state.selectedCategory = key;
    touch(kVisibleChanged);
}

void VaultScreenController::toggleLabel(const QString& labelId) {
    // removeOne reports whether the id was there, so one call both tests and removes; an absent id
    // is appended and the list never holds it twice.
    if (!m_state.labelFilter.removeOne(labelId))
        m_state.labelFilter.append(labelId);
    touch(kVisibleChanged);
}

void VaultScreenController::clearLabelFilter() {
    m_state.labelFilter.clear();
    touch(kVisibleChanged);
}

void VaultScreenController::chooseSubVault(const std::optional<QString>& subVaultId) {
    m_state.selectedSubVaultId = subVaultId;
    // Category and labels were picked among the old scope's items, so they start afresh here.
    // subVaultDeleted, in contrast, drops just the sub-vault and leaves both in place.
    m_state.selectedCategory.reset();
    m_state.labelFilter.clear();
    touch(kScopeChanged);
}

void VaultScreenController::subVaultDeleted(const QString& subVaultId) {
    if (m_state.selectedSubVaultId != subVaultId)
        return;
    m_state.selectedSubVaultId.reset();
    touch(kScopeChanged);
}

void VaultScreenController::enterSelection() {
    // An empty list and no list differ: the empty one means selection mode is on with nothing
    // picked yet, and the missing one means it is off. toggleSelected and deselect do nothing when
    // it is off.
    m_state.selection = QStringList();
    touch(kVisibleChanged);
}

void VaultScreenController::cancelSelection() {
    m_state.selection.reset();
    touch(kVisibleChanged);
}

void VaultScreenController::toggleSelected(const QString& itemId) {
    if (!m_state.selection)
        return;
    if (!m_state.selection->removeOne(itemId))
        m_state.selection->append(itemId);
    touch(kVisibleChanged);
}

void VaultScreenController::deselect(const QStringList& itemIds) {
    if (!m_state.selection)
        return;
    // Removing the last pick leaves an empty list, so the screen stays in selection mode until
    // cancelSelection or launchCompare ends it.
    for (const QString& id : itemIds)
        m_state.selection->removeAll(id);
    touch(kVisibleChanged);
}

QString VaultScreenController::launchCompare() {
    QStringList ids;
    // The first picks win when there are too many, in the order they were made. Encoding also
    // turns a comma inside an id into %2C, so the commas that join the ids remain clear
    // separators.
    for (const QString& id : m_state.selection.value_or(QStringList()).mid(0, kMaxComparedItems))
        // Ids may come from a link's "select" query: encoded, they stay one query value.
        ids.append(QString::fromLatin1(QUrl::toPercentEncoding(id)));
    m_state.selection.reset();
    touch(kVisibleChanged);
    return QStringLiteral("/vault/compare?ids=") + ids.join(u',');
}

void VaultScreenController::setExporting(bool running) {
    m_state.exporting = running;
    touch(kVisibleChanged);
}

void VaultScreenController::setBulkRunning(bool running) {
    m_state.bulkRunning = running;
    touch(kVisibleChanged);
}

void VaultScreenController::setSort(VaultSort sort) {
    m_state.sort = sort;
    // The scope flag stays down: a new order changes neither the scoped set nor its figures. The
    // view changes before the preference is written, so a failing store costs just the memory of
    // the choice.
    touch(kOrderChanged);
    writePreference(m_container, kVaultSortKey,
                    [&](Preferences& prefs) { prefs.setString(kVaultSortKey, vaultSortName(sort)); });
}

void VaultScreenController::setTableView(bool table) {
    // The layout is fixed while the table is being edited; the call is then dropped without a
    // signal or a write.
    if (m_state.tableEditing)
        return;
    m_state.tableView = table;
    touch(kVisibleChanged);
    writePreference(m_container, kVaultTableViewKey,
                    [&](Preferences& prefs) { prefs.setBool(kVaultTableViewKey, table); });
}

void VaultScreenController::toggleLabelsCollapsed() {
    // The new value is held in a local because touch() runs the connected handlers before the
    // write, and what is stored has to be the value of this toggle.
    const bool collapsed = !m_state.labelsCollapsed;
    m_state.labelsCollapsed = collapsed;
    touch(kVisibleChanged);
    writePreference(m_container, kVaultLabelsCollapsedKey,
                    [&](Preferences& prefs) { prefs.setBool(kVaultLabelsCollapsedKey, collapsed); });
}

void VaultScreenController::setTableEditing(bool editing) {
    m_state.tableEditing = editing;
    if (!editing)
        m_frozen.reset();
    else if (!m_frozen && m_hasList)
        m_frozen = m_live; // the same records: rows hidden by the filters keep their drafts
    touch(kScopeChanged | kOrderChanged);
    // The shared editing state is switched off before the list is invalidated, so whatever rereads
    // the list then already sees that editing has ended.
    m_container.notifier(collectionEditingProvider).setState(editing);
    if (!editing)
        m_container.invalidate(vaultListProvider);
}

QCoro::Task<bool> VaultScreenController::notificationsOfferDue() {
    // The controller can be destroyed during either wait, so self is tested after each one before
    // the coroutine goes on.
    QPointer<VaultScreenController> self(this);
    // Taken before the wait: the window's container may go while the screen still stands.
    if (!m_offer)
        m_offer = m_container.read(pushOfferProvider);
    // A copy in the coroutine's own frame, so that shouldOffer() and markShown() do not reach
    // through the controller after a wait.
    const PushOffer push = *m_offer;
    co_await m_clock.sleep(std::chrono::seconds(2));
    if (!self)
        co_return false;
    const bool offer = co_await push.shouldOffer();
    // An offer is marked as shown just when it is due and the screen still stands. If the screen
    // is gone, it stays unmarked and can come up another time.
    if (!offer || !self)
        co_return false;
    push.markShown();
    co_return true;
}

QCoro::Task<bool> VaultScreenController::enableNotifications() {
    const PushOffer push = m_offer ? *m_offer : m_container.read(pushOfferProvider);
    co_return co_await push.enable();
}

// The item and the patch are taken by value because the coroutine outlives the caller's full
// expression; references could dangle after the first wait.
QCoro::Task<std::optional<Knife>> VaultScreenController::saveTableRow(Knife item, Json patch) {
    QPointer<VaultScreenController> self(this);
    ProviderContainer& container = m_container;
    const std::optional<QString> member = container.read(currentUserIdProvider);
    if (!member || item.userId != *member)
        throw CollectionSaveAborted();
    // update() is handed this timestamp along with the patch, so a row without one is turned away
    // before anything is sent.
    if (!item.updatedAt || item.updatedAt->isEmpty())
        throw VaultOfflineWriteException(kRowNeedsRefresh);
    // The shared pointer keeps the repository alive through the wait, even if the container lets
    // go of it meanwhile.
    const std::shared_ptr<VaultRepository> repository = container.read(vaultRepositoryProvider);
    std::optional<Knife> saved = co_await repository->update(item.id, std::move(patch), item.updatedAt);
    // The member is compared again because a switch may have happened during the wait. The update
    // has already returned here, so this abort, unlike the one above, does not mean that nothing
    // was written; it keeps the result away from the wrong screen.
    if (!self || self->m_container.read(currentUserIdProvider) != member)
        throw CollectionSaveAborted();
    self->m_container.invalidate(knifeProvider(item.id));
    co_return saved;
}

} // namespace dadav
