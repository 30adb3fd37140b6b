// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/reports/collection_report_choices.h"
#include "features/reports/documents/collection_report_pdf.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;

inline const QString kReportFailedPrefix = QStringLiteral("Could not create the report: ");

struct CollectionReportOptions {
    // Today's local date; the system's when empty.
    std::function<QDate()> today;
    // The document builder; the documents' own when empty.
    std::function<QCoro::Task<QByteArray>(CollectionReportCurrency, QStringList, CoverSource, bool, QString,
                                          std::vector<Knife>, std::vector<CollectionReportSort>)>
        buildPdf;
};

// The collection report page over `items` (the selected pieces when `selectedOnly`): columns, sort
// levels and photos, a preview of the first lines, and the PDF printed or shared.
// Keys: "collectionReportAccountChanged" (the whole page when the pieces are not the member's),
// "collectionReportScope", "collectionReportCurrencyNote", "collectionReportCurrencyLoading",
// "collectionReportCurrencyError", "collectionReportRetryCurrency", "collectionReportSortColumn-<n>",
// "collectionReportSortDirection-<n>", "collectionReportRemoveSort-<n>" (n from 1),
// "collectionReportThenBy", "collectionReportColumnsHeading", "collectionReportColumn-<key>",
// "collectionReportIncludePhotos", "collectionReportError", "collectionReportPrintUnavailable" and
// "collectionReportSaveUnprinted" (after printing failed), "collectionReportPrint",
// "collectionReportShare", "collectionReportPreviewTitle-<i>", "collectionReportPreviewCells-<i>".
class CollectionReportScreen final : public QWidget {
    Q_OBJECT

public:
    CollectionReportScreen(ProviderContainer& container, std::vector<Knife> items, bool selectedOnly,
                           CollectionReportOptions options = {}, QWidget* parent = nullptr);
    ~CollectionReportScreen() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const CollectionReportChoices& choices() const { return m_choices; }

Q_SIGNALS:
    // The app bar's back control or Escape.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();
    void renderBody(QVBoxLayout* column, QWidget* page);
    [[nodiscard]] bool piecesAreMembers() const;
    // Makes the report and prints it or offers it on the share and save path; with
    // `unprintedReport`, takes the report that could not be printed instead of making one.
    QCoro::Task<void> makeDocument(bool print, bool unprintedReport = false);
    // The share and save path: `pdf` under `name`, anchored on the page.

    ProviderContainer& m_container;
    std::vector<Knife> m_items;
    bool m_selectedOnly = false;
    CollectionReportOptions m_options;
    CollectionReportChoices m_choices;
    bool m_busy = false;
    std::optional<QString> m_error;
    // Why the last report could not be printed, and that report, kept to be saved instead.
    std::optional<QString> m_printNotice;
    QByteArray m_unprinted;
    QString m_unprintedName;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QScrollArea> m_scroll;
};

// Pushes the report page over `context`'s window as a page of its own; it closes with its back
// control or Escape.
void openCollectionReport(QWidget* context, ProviderContainer& container, std::vector<Knife> items,
                          bool selectedOnly);

} // namespace dadav
