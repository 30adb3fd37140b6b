// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/ui/show_date_fields.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dadav {

class ProviderContainer;
class ShowEditor;

// "/shows/add" (a new show) and "/shows/:id/edit" (staff correcting one). Keys: "addShowAdminOnly",
// "addShowLoading", "addShowForm" with "addShowIntro", "addShowName", "addShowLocation",
// "addShowStartDate", "addShowEndDate", "addShowClearEnd", "addShowWebsite", "addShowError",
// "addShowSave"; "addShowLoadFailed" with "addShowLoadError" and "addShowRetry".
class AddShowScreen final : public QWidget {
    Q_OBJECT
public:
    AddShowScreen(ProviderContainer& container, std::optional<QString> showId, QWidget* parent = nullptr);

    [[nodiscard]] ShowEditor& editor() const { return *m_editor; }
    void setDatePicker(ShowsDatePicker picker);

private:
    void render();
    void save();

    ProviderContainer& m_container;
    ShowEditor* m_editor = nullptr;
    QLabel* m_adminOnly = nullptr;
    QProgressBar* m_loading = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_location = nullptr;
    ShowDateFields* m_dates = nullptr;
    QPushButton* m_clearEnd = nullptr;
    QLineEdit* m_website = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_loadFailed = nullptr;
    QLabel* m_loadError = nullptr;
};

} // namespace dadav
