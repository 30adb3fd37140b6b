// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/reports/compare_rows.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class QLabel;
class QTableView;
class QVBoxLayout;

namespace dadav {

class CompareTableModel;
class Haptics;
class ProviderContainer;

// "/vault/compare?ids=…": two to six of the member's pieces side by side, a fixed column of
// captions beside one column per piece that scroll sideways together.
// Keys: "compareAppBar", "compareLoading", "compareError", "compareEmpty", "compareEmptyText",
// "comparePickPieces", "compareSummary", "compareDifferencesOnly", "compareCaptions" (the caption
// view), "compareCells" (the cells view), and per piece "compareHead", "comparePhoto",
// "compareBrand", "compareModel" and "compareRemove" (each head's property "itemId" names the piece).
class CompareItemsScreen final : public QWidget {
    Q_OBJECT

public:
    // `ids` as `compareIds` reads them.
    CompareItemsScreen(ProviderContainer& container, QStringList ids, QWidget* parent = nullptr);
    ~CompareItemsScreen() override;

    // The ids still compared; closing a piece drops its id, never below two.
    [[nodiscard]] const QStringList& workingIds() const { return m_working; }
    [[nodiscard]] bool differencesOnly() const { return m_differencesOnly; }
    [[nodiscard]] CompareTableModel* tableModel() const { return m_model; }

    // The smallest width of a piece's column.
    static constexpr int kMinColumnWidth = 150;
    static constexpr int kCaptionWidth = 168;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showTable(const std::vector<Knife>& pieces, const QString& currency, const CurrencyRates& rates);
    void showEmpty(QWidget* content, QVBoxLayout* layout);
    void applyFilter();
    void toggleDifferences();
    void removePiece(const QString& id);
    void fitColumns();
    void leave();
    void go(const QString& location, bool push);

    ProviderContainer& m_container;
    std::shared_ptr<Haptics> m_haptics;
    QStringList m_working;
    bool m_differencesOnly = false;
    std::vector<CompareRow> m_rows;
    std::vector<Knife> m_pieces;

    CompareTableModel* m_model = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QTableView> m_captions;
    QPointer<QTableView> m_cells;
    QPointer<QWidget> m_captionFoot;
    QPointer<QPushButton> m_differences;
};

} // namespace dadav
