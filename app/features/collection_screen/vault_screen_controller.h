// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault screen without widgets: its choices (search, sort, favourites, category, labels,
// sub-vault, selection, cards or table), the three device preferences among them, the collections
// derived from the member's list, the editing guard of the collection table and the table's row save.

#include "core/json/json.h"
#include "core/platform/push_offer.h"
#include "data/knife.h"
#include "data/knife_label.h"
#include "features/collection_screen/vault_collection.h"
#include "features/vault/vault_records.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class ProviderContainer;
template <typename T>
class AsyncValue;

// The device's preference keys of the vault screen (not per member).
inline const QString kVaultSortKey = QStringLiteral("dadav.vault.sort");
inline const QString kVaultLabelsCollapsedKey = QStringLiteral("dadav.vault.labelsCollapsed");
inline const QString kVaultTableViewKey = QStringLiteral("dadav.desktop.collectionTable");

inline const QString kRowNeedsRefresh = QStringLiteral("Refresh the collection before editing this piece.");
inline const QString kTableEditingNote =
    QStringLiteral("Save or cancel changes before leaving Spreadsheet. Filters retain hidden drafts.");

// The one-time offer to turn on notifications.
inline const QString kNotificationsOfferTitle = QStringLiteral("Stay in the loop?");
inline const QString kNotificationsOfferText =
    QStringLiteral("Get a heads-up for friend requests, messages, trade replies, and maintenance reminders. "
                   "You can change this anytime in Settings.");
inline const QString kNotificationsOfferLater = QStringLiteral("Not now");
inline const QString kNotificationsOfferEnable = QStringLiteral("Enable");

// Where a collection-table cell that the table does not edit in place is edited.
enum class VaultManagedCell {
    Labels,       // the item's labels row in a bottom sheet
    Listing,      // the cross-post sheet
    PhotoConsent, // the photo publication permission
    Photos,       // push "/vault/<id>/photos"
    Editor,       // push "/vault/<id>/edit"
};
[[nodiscard]] VaultManagedCell vaultManagedCell(const QString& columnKey);

// What the member chose; everything else is derived from it and the providers.
struct VaultScreenState {
    bool tableView = false;
    bool tableEditing = false;
    std::optional<QString> memberId;
    QString query; // as typed
    VaultSort sort = VaultSort::Recent;
    bool favoritesOnly = false;
    bool labelsCollapsed = false;
    std::optional<QString> selectedSubVaultId;
    std::optional<QString> selectedCategory;
    QStringList labelFilter;              // in the order chosen
    std::optional<QStringList> selection; // none: not in selection mode
    bool exporting = false;               // a CSV export runs
    bool bulkRunning = false;             // a bulk action runs
};

enum class VaultListPhase { Loading, Error, Data };

// What the screen draws, derived from the state and the providers.
struct VaultScreenView {
    // The collection list: before the first list arrives, its failure, or the list (also while the
    // table edits: then the frozen list, whatever the provider does).
    VaultListPhase phase = VaultListPhase::Loading;
    std::exception_ptr error;
    QSet<QString> pendingIds; // items with queued offline writes
    std::vector<SubVault> subVaults;
    std::optional<QString> effectiveSubVaultId;
    std::vector<KnifeRef> scoped; // the list in its order, within the effective sub-vault
    std::vector<const EdcCategory*> presentCategories;
    std::optional<QString> effectiveCategory;
    std::vector<KnifeLabel> labelUniverse;
    QStringList activeLabels;                 // in the filter's order
    std::vector<KnifeLabel> activeLabelChips; // in the universe's order
    std::vector<KnifeRef> visible;            // in the sort's order
    PortfolioFigures portfolio;
    std::optional<PortfolioPill> portfolioPill;
    QString statusLine;
    QString labelsToggleText;  // "Hide labels", "Labels (2 active)", "Labels (5)"
    QString title;             // "The Vault", "3 selected"
    QString compareButtonText; // "Compare (2)", "Pick 2 to compare"
    bool compareEnabled = false;

    // The ids of the visible items in order: the detail pager's siblings.
    [[nodiscard]] QStringList visibleIds() const;
};

// One per vault screen, a child of it: a save whose answer comes after the screen went is aborted.
// Changes are announced by `changed()`; `view()` recomputes only what the change touched.
class VaultScreenController final : public QObject {
    Q_OBJECT
public:
    // `select` is the "/vault" route's query value: the screen opens in selection mode with those
    // items ticked (at most six). `clock` times the notifications offer (the system clock when null);
    // `offer` stands in for the window's `pushOfferProvider`.
    VaultScreenController(ProviderContainer& container, const std::optional<QString>& select, QObject* parent,
                          Clock* clock = nullptr, std::optional<PushOffer> offer = std::nullopt);
    ~VaultScreenController() override;

    [[nodiscard]] const VaultScreenState& state() const { return m_state; }
    [[nodiscard]] const VaultScreenView& view();
    // The label counts of the scoped items, for the label filter sheet.
    [[nodiscard]] QHash<QString, int> labelCounts();

    // --- transitions ---------------------------------------------------------------------------
    void setQuery(const QString& text);
    void clearSearch();
    void toggleFavoritesOnly();
    void chooseCategory(const std::optional<QString>& key); // none: "All"
    void toggleLabel(const QString& labelId);
    void clearLabelFilter();
    // Also clears the category and the label filter, even when the sub-vault was already chosen.
    void chooseSubVault(const std::optional<QString>& subVaultId); // none: "Collection"
    void subVaultDeleted(const QString& subVaultId);
    void enterSelection();
    void cancelSelection();
    // A card tapped or a table row toggled: only in selection mode.
    void toggleSelected(const QString& itemId);
    // Deleted pieces leave the selection; selection mode stays on.
    void deselect(const QStringList& itemIds);
    // Leaves selection mode and answers the comparison's location for the first six selected ids.
    [[nodiscard]] QString launchCompare();
    void setExporting(bool running);
    void setBulkRunning(bool running);

    // --- settings kept on the device -----------------------------------------------------------
    void setSort(VaultSort sort);
    // Refused while the table holds unsaved rows.
    void setTableView(bool table);
    void toggleLabelsCollapsed();

    // --- the collection table ------------------------------------------------------------------
    // The table reports whether it holds drafts: the list freezes while it does, the leave guard
    // follows it, and the list reloads when it stops.
    void setTableEditing(bool editing);
    // Saves one edited row, guarded by the row's `updated_at`. Throws CollectionSaveAborted when no
    // member is signed in, the row is another member's, or after the write the screen is gone or
    // another member is signed in; VaultOfflineWriteException for a row without `updated_at`; the
    // repository's failures pass unchanged.
    QCoro::Task<std::optional<Knife>> saveTableRow(Knife item, Json patch);

    // --- the notifications offer, once when the screen starts ----------------------------------
    // Two seconds after it is called, whether to show the offer; when it answers true the offer
    // counts as made and is never made again. False when the controller went meanwhile.
    QCoro::Task<bool> notificationsOfferDue();
    // The offer's "Enable": whether notifications were turned on (the screen tells the member when not).
    QCoro::Task<bool> enableNotifications();

Q_SIGNALS:
    void changed();

private:
    void loadPreferences();
    void memberChanged(const std::optional<QString>& member);
    void listChanged(const AsyncValue<std::vector<Knife>>& list);
    // What a change touched: the filters only, the scope (content or sub-vault), or the order.
    static constexpr unsigned kVisibleChanged = 1;
    static constexpr unsigned kScopeChanged = 2;
    static constexpr unsigned kOrderChanged = 4;
    void touch(unsigned changes);
    void recomputeScope(const std::vector<VaultEntry>& content, bool frozen);
    void recomputeVisible(const std::vector<VaultEntry>& content);

    ProviderContainer& m_container;
    Clock& m_clock;
    std::optional<PushOffer> m_offer;
    VaultScreenState m_state;
    std::vector<VaultEntry> m_live; // the provider's latest list
    bool m_hasList = false;         // the provider has given a list at least once
    bool m_hasListValue = false;    // it holds one now (also while reloading)
    std::exception_ptr m_listError;
    bool m_awaitingMemberList = false; // a member change: until the list settles for the new member
    QSet<QString> m_pendingIds;
    std::vector<SubVault> m_subVaults;
    std::optional<std::vector<VaultEntry>> m_frozen;
    std::vector<std::uint32_t> m_order; // the content's positions in the sort's order
    VaultScreenView m_view;
    unsigned m_changes = kVisibleChanged | kScopeChanged | kOrderChanged;
};

} // namespace dadav
