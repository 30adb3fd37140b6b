// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class LabelColorSwatches;
class LabelSettingsController;
class ProviderContainer;

// "Labels" at "/profile/settings/labels": the member's labels with rename, recolour and delete, and
// the form that adds one. Keys: "labels_list", "labels_empty", "labels_new_name", "labels_add",
// "labels_error", per label "labels_row:<id>", "labels_edit:<id>", "labels_delete:<id>", and in the
// edit row "labels_edit_name", "labels_save", "labels_cancel"; swatches "<prefix>_swatch:<key>".
class LabelSettingsScreen final : public QWidget {
    Q_OBJECT

public:
    explicit LabelSettingsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] LabelSettingsController& controller() { return *m_controller; }

private:
    void renderCatalogue();
    void render();

    ProviderContainer& m_container;
    LabelSettingsController* m_controller;
    QVBoxLayout* m_catalogueHost;
    QPointer<QWidget> m_catalogue;
    QLineEdit* m_newName;
    QLineEdit* m_editName;
    LabelColorSwatches* m_newSwatches;
    QPushButton* m_add;
    QLabel* m_error;
};

} // namespace dadav
