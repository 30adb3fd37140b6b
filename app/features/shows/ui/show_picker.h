// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/show_picker_controller.h"
#include "features/shows/ui/show_date_fields.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class GlassPanel;
class ProviderContainer;

// Finds the show of a listing by name or place, or takes a new show's details. Keys:
// "showPickerSearch", "showPickerSearching", "showPickerResults" (rows "showPickerResult0", ...),
// "showPickerAddNew"; the new show's form "showPickerNewShow" with "showPickerName",
// "showPickerLocation", "showPickerStartDate", "showPickerEndDate", "showPickerWebsite",
// "showPickerError" and "showPickerUse".
class ShowPicker final : public QWidget {
    Q_OBJECT
public:
    ShowPicker(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] ShowPickerSearch& search() const { return *m_search; }
    void setDatePicker(ShowsDatePicker picker);

Q_SIGNALS:
    void selected(const ShowPickerSelection& selection);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderResults();
    void useNewShow();

    ShowPickerSearch* m_search = nullptr;
    QLineEdit* m_field = nullptr;
    QProgressBar* m_searching = nullptr;
    GlassPanel* m_results = nullptr;
    QVBoxLayout* m_resultRows = nullptr;
    QPointer<QWidget> m_resultContent;
    GlassPanel* m_addNew = nullptr;
    QLabel* m_addNewText = nullptr;
    GlassPanel* m_newShow = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_location = nullptr;
    ShowDateFields* m_dates = nullptr;
    QLineEdit* m_website = nullptr;
    QLabel* m_error = nullptr;
    std::vector<Show> m_shownResults;
};

} // namespace dadav
