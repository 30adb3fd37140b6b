// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/ui/show_date_fields.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace dadav {

class ProviderContainer;
class ShowListingEditor;
class ShowPicker;
struct ListingEditorExit;

// "/shows/new" (a booth at the show `showId` names, or one found with the picker) and
// "/shows/listings/:id/edit" (the member's own listing). Keys: "listingEditorClose",
// "listingEditorDelete", "listingEditorLoading", "showPicker" with "listingPickerError", and the form
// "listingEditorForm": "listingSummary" ("listingSummaryName", "listingSummaryLocation",
// "listingSummaryDates", "listingSummaryChange"), "listingDisplayName", "listingBooth",
// "listingDetails", "listingLink", "listingError", "listingRetry", "listingSave".
class ShowListingEditorScreen final : public QWidget {
    Q_OBJECT
public:
    ShowListingEditorScreen(ProviderContainer& container, std::optional<QString> showId,
                            std::optional<QString> listingId, QWidget* parent = nullptr);

    [[nodiscard]] ShowListingEditor& editor() const { return *m_editor; }
    [[nodiscard]] ShowPicker& picker() const { return *m_picker; }
    void setDatePicker(ShowsDatePicker picker);

private:
    void render();
    void save();
    void leave(const ListingEditorExit& exit);

    ProviderContainer& m_container;
    ShowListingEditor* m_editor = nullptr;
    QToolButton* m_delete = nullptr;
    QProgressBar* m_loading = nullptr;
    QWidget* m_pickerPane = nullptr;
    ShowPicker* m_picker = nullptr;
    QLabel* m_pickerError = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_summaryName = nullptr;
    QLabel* m_summaryLocation = nullptr;
    QLabel* m_summaryDates = nullptr;
    QPushButton* m_change = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_booth = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLineEdit* m_link = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace dadav
