// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/inventory_labels/inventory_labels_screen_state.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class LabelChoiceTile;
class LabelPieceModel;
class LabelSheetPreview;
class Preferences;
class ProviderContainer;

inline const QString kInventoryLabelsPrepareFailed = QStringLiteral("Could not prepare labels: ");
inline const QString kInventoryLabelsLoadFailed = QStringLiteral("Couldn't load items for labels.");

struct InventoryLabelsOptions {
    // The labels PDF; `buildInventoryLabelsPdf` when empty.
    std::function<QCoro::Task<QByteArray>(std::vector<InventoryLabelDetailField>, InventoryLabelFormat,
                                          std::vector<InventoryLabelItem>, InventoryRollPrinter)>
        buildPdf;
    // The app bar's refresh: true when everything refreshed; the vault overview's when empty.
    std::function<QCoro::Task<bool>()> refresh;
    // The web site's origin the QR links go under; the configured site when empty.
    std::optional<QString> siteOrigin;
    // The app bar's back control.
    std::function<void()> close;
};

// "/vault/labels": box labels for numbered pieces in four steps (stock and roll printer kind,
// extra details, pieces, preview with print and share). Stock, printer kind and details are
// remembered in the window's preferences. Prints through the window's `pdfPrintServiceProvider` and
// shares through its share service.
// Keys: "inventoryLabelsAppBar", "inventoryLabelsRefresh", "inventoryLabelsLoading",
// "inventoryLabelsError", "inventoryLabelsWaiting", "inventoryLabelsStock-<stored value>",
// "inventoryLabelsRollPrinters", "inventoryLabelsRollPrinter-<name>", "inventoryLabelsField-<name>",
// "inventoryLabelsFieldNote-<name>", "inventoryLabelsFieldsLine", "inventoryLabelsCostNote",
// "inventoryLabelsModeAll", "inventoryLabelsModeRange", "inventoryLabelsModeSelect",
// "inventoryLabelsAllLine", "inventoryLabelsFrom", "inventoryLabelsThrough", "inventoryLabelsPieces",
// "inventoryLabelsNoPieces", "inventoryLabelsSummary", "inventoryLabelsPreview",
// "inventoryLabelsNothingSelected", "inventoryLabelsAdvice", "inventoryLabelsPrint", "inventoryLabelsShare".
class InventoryLabelsScreen final : public QWidget {
    Q_OBJECT

public:
    InventoryLabelsScreen(ProviderContainer& container, std::optional<QString> itemId,
                          std::optional<QStringList> itemIds, InventoryLabelsOptions options = {},
                          QWidget* parent = nullptr);
    ~InventoryLabelsScreen() override;

    [[nodiscard]] const InventoryLabelChoices& choices() const { return m_choices; }
    [[nodiscard]] bool busy() const { return m_busy; }

private:
    enum class Action { Print, Share };
    // Labels already made (kept after printing failed): their bytes and how many there are.
    struct MadeLabels {
        QByteArray bytes;
        int count = 0;
    };

    void loadStoredChoices();
    void render();
    void buildPage();
    void refreshState();
    void selectFormat(InventoryLabelFormat stock);
    void selectRollPrinter(InventoryRollPrinter printer);
    void toggleDetailField(InventoryLabelDetailField field);
    void setMode(InventoryLabelSelectionMode mode);
    void togglePiece(const QString& id);
    void store(const std::function<void(Preferences&)>& write);
    [[nodiscard]] std::vector<InventoryLabelItem> selection() const;
    [[nodiscard]] QRect anchor() const;
    // Builds the selected labels (or takes `made`) and prints or shares them.
    QCoro::Task<void> withPdf(Action action, std::optional<MadeLabels> made = std::nullopt);
    QCoro::Task<void> runRefresh();

    ProviderContainer& m_container;
    InventoryLabelsOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    InventoryLabelChoices m_choices;
    std::vector<InventoryLabelItem> m_labels;
    int m_waiting = 0;
    bool m_busy = false;

    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QLabel> m_waitingNotice;
    std::map<InventoryLabelFormat, LabelChoiceTile*> m_stockTiles;
    QPointer<QWidget> m_rollStep;
    std::map<InventoryRollPrinter, LabelChoiceTile*> m_printerTiles;
    std::map<InventoryLabelDetailField, QCheckBox*> m_fieldBoxes;
    std::map<InventoryLabelDetailField, QLabel*> m_fieldNotes;
    QPointer<QLabel> m_fieldsLine;
    QPointer<QLabel> m_costNote;
    std::map<InventoryLabelSelectionMode, QPushButton*> m_modeButtons;
    QPointer<QLabel> m_allLine;
    QPointer<QWidget> m_rangeFields;
    QPointer<QLineEdit> m_from;
    QPointer<QLineEdit> m_through;
    QPointer<QWidget> m_picker;
    QPointer<LabelPieceModel> m_pieces;
    QPointer<QLabel> m_summary;
    QPointer<LabelSheetPreview> m_preview;
    QPointer<QLabel> m_nothingSelected;
    QPointer<QLabel> m_advice;
    QPointer<QPushButton> m_print;
    QPointer<QPushButton> m_share;
};

} // namespace dadav
