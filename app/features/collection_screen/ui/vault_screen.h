// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/push_offer.h"
#include "data/knife.h"
#include "data/knife_label.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace dadav {

class Clock;
class CollectionTable;
class ErrorState;
class FrostedAppBar;
class Haptics;
class KnifeGridModel;
class KnifeGridView;
class ProviderContainer;
class VaultScreenController;

// What the screen reaches outside itself; each empty member takes the app's own.
struct VaultScreenOptions {
    // Replace the location (the item detail, with its sibling ids as the extra) or push one.
    std::function<void(const QString& location, const QVariant& extra)> go;
    std::function<void(const QString& location)> push;
    // A pull-to-refresh: answers whether every part refreshed.
    std::function<QCoro::Task<bool>()> refresh;
    // The offer to turn on notifications, made at most once; the window's `pushOfferProvider` when none.
    std::optional<PushOffer> pushOffer;
    CoverFetch coverFetch;
    Clock* clock = nullptr; // times the notifications offer; the system clock when none
};

// "/vault": the member's collection as a card grid or the collection table, with its bars and
// controls, all in one vertical scroll. Renders VaultScreenController's view and forwards input.
// Keys: "vaultAppBar", "vaultCancelSelection", "vaultCompareAction", "vaultInsuranceSchedule",
// "vaultSteelMatrix", "vaultToolsMenu", "vaultCompareFab", "vaultAddFab", "vaultLoading",
// "vaultGrid", "vaultPortfolio", "vaultViewCards", "vaultViewSpreadsheet", "vaultEditingNote",
// "vaultSubVaultCollection", "vaultSubVault-<id>", "vaultSubVaultManage", "vaultSearch",
// "vaultSearchClear", "vaultFavoritesOnly", "vaultLabelFilter", "vaultSort" (entries
// "vaultSort-<name>"), "vaultCategories" ("vaultCategory-all", "vaultCategory-<key>"),
// "vaultLabelsToggle", "vaultLabelChip-<id>", "vaultStatusLine", "vaultEmpty",
// "vaultHorizontalScrollbar", "vaultTools-<value>" (the tools menu's entries), and
// "collection-table-<member id>" in table view.
// Slots other features fill (core/router's `ScreenSlots`; an empty slot shows nothing):
// "vault.appBarAction" (after the tools menu), "vault.sideSwitch" (before Compare),
// "vault.headerBanner" (below the valuing banner), "vault.floatingButton" (above Add); and the
// actions "vault.itemListing", "vault.itemPhotoConsent" (the table's cells, with the row's "item")
// and "vault.collectionReport" (the tools menu, with its "items" and "selectedOnly").
class VaultScreen final : public QWidget {
    Q_OBJECT
public:
    VaultScreen(ProviderContainer& container, const std::optional<QString>& select,
                VaultScreenOptions options = {}, QWidget* parent = nullptr);
    ~VaultScreen() override;

    [[nodiscard]] VaultScreenController& controller() const { return *m_controller; }
    [[nodiscard]] KnifeGridModel& gridModel() const { return *m_model; }
    [[nodiscard]] KnifeGridView& grid() const { return *m_grid; }
    [[nodiscard]] KnifeThumbnails& thumbnails() const { return *m_thumbnails; }
    // The table in table view, else null.
    [[nodiscard]] CollectionTable* table() const { return m_table; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildAppBar(QVBoxLayout& outer);
    void makeHeader();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildControls(QWidget* parent);
    void renderState();
    void renderHeader();
    void renderPortfolio();
    void renderCarry(const struct VaultScreenView& view);
    void renderSubVaults();
    void renderCategories();
    void renderLabels();
    void renderTable();
    void placeFloating();
    void orderTabs();
    void cardActivated(const QModelIndex& index);
    void managedCell(const Knife& item, const QString& columnKey);
    void go(const QString& location, const QVariant& extra = {});
    // The widgets other features fill `slot` with (core/router's `ScreenSlots`), made under `parent`.
    QList<QWidget*> fill(const QString& slot, QWidget* parent, QVariantMap arguments = {});
    void push(const QString& location);
    void selectionClick();
    QCoro::Task<void> refresh();
    QCoro::Task<void> offerNotifications();
    // The "Collection Tools" menu (vault_screen_tools.cpp): its entries for the current state, and
    // the commands it runs here.
    void rebuildToolsMenu();
    QCoro::Task<void> toolsChosen(QString value);
    void openCollectionReportFor(bool selectedOnly);
    QCoro::Task<void> exportCsv(bool selectedOnly);
    QCoro::Task<void> selectedAction(bool remove);
    // The label dialog of the bulk label command: the chosen label id, none when cancelled.
    QCoro::Task<std::optional<QString>> askLabel(int count, std::vector<KnifeLabel> catalog, bool* add);

    ProviderContainer& m_container;
    VaultScreenOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    VaultScreenController* m_controller = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    KnifeGridModel* m_model = nullptr;

    FrostedAppBar* m_appBar = nullptr;
    QList<QWidget*> m_appBarActions;
    QMenu* m_toolsMenu = nullptr;
    QToolButton* m_cancelSelection = nullptr;
    QList<QWidget*> m_sideSwitch;
    QPushButton* m_compareAction = nullptr;
    QWidget* m_body = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_errorPage = nullptr;
    QPointer<ErrorState> m_error;
    KnifeGridView* m_grid = nullptr;
    QScrollBar* m_horizontal = nullptr;
    QWidget* m_fabColumn = nullptr;
    QPushButton* m_compareFab = nullptr;

    // The header that scrolls with the cards; none before it is made.
    QWidget* m_header = nullptr;
    QWidget* m_portfolio = nullptr;
    class TodaysCarryCard* m_carry = nullptr;
    QLabel* m_portfolioValue = nullptr;
    QLabel* m_portfolioPill = nullptr;
    QLabel* m_pieces = nullptr;
    QLabel* m_invested = nullptr;
    QLabel* m_favorites = nullptr;
    QPushButton* m_viewCards = nullptr;
    QPushButton* m_viewTable = nullptr;
    QLabel* m_editingNote = nullptr;
    QHBoxLayout* m_subVaultRow = nullptr;
    QStringList m_subVaultsShown;
    QLineEdit* m_search = nullptr;
    QToolButton* m_searchClear = nullptr;
    QToolButton* m_favoritesOnly = nullptr;
    QToolButton* m_labelFilter = nullptr;
    QToolButton* m_sort = nullptr;
    QMenu* m_sortMenu = nullptr;
    QScrollArea* m_categoryStrip = nullptr;
    QStringList m_categoriesShown;
    QPushButton* m_labelsToggle = nullptr;
    QWidget* m_labelChips = nullptr;
    QStringList m_labelChipsShown;
    QLabel* m_statusLine = nullptr;
    QVBoxLayout* m_tableSlot = nullptr;
    CollectionTable* m_table = nullptr;
    QString m_tableMember;
    QLabel* m_empty = nullptr;
};

} // namespace dadav
