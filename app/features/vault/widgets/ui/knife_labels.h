// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_label.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class ProviderContainer;
class ProviderSubscription;
class FlowLayout;

// Where the label widgets go outside themselves; empty members take the window's router.
struct KnifeLabelsNavigation {
    std::function<void(const QString& location)> push;
};

// One item's labels as a wrapping row of chips, then an action chip ("Add labels" without labels,
// "Edit" with) that opens the label picker; when the picker closes, the item's labels and the
// catalogue are fetched again. While its labels load or after a failure it shows none.
// Keys: "knifeLabelsRow", "knifeLabelsAction"; the chips "knifeLabelChip-<label id>".
class KnifeLabelsRow final : public QWidget {
    Q_OBJECT
public:
    KnifeLabelsRow(ProviderContainer& container, QString knifeId, KnifeLabelsNavigation navigation = {},
                   QWidget* parent = nullptr);

    [[nodiscard]] const QString& knifeId() const { return m_knifeId; }
    [[nodiscard]] const std::vector<KnifeLabel>& shown() const { return m_shown; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    void render(std::vector<KnifeLabel> labels);
    void openPicker();

    ProviderContainer& m_container;
    QString m_knifeId;
    KnifeLabelsNavigation m_navigation;
    FlowLayout* m_layout = nullptr;
    std::vector<KnifeLabel> m_shown;
};

// The label picker of one item: the member's catalogue with a tick per label on the item, a form
// that creates a label and assigns it at once, and the way to the label settings. One repository
// call at a time; a failure shows its sentence under the list and keeps the sheet usable.
// Keys: "labelPickerSheet", "labelPickerLoading", "labelPickerEmpty", "labelPickerRow-<label id>"
// (the check box), "labelPickerError", "labelPickerNewLabel", "labelPickerName",
// "labelPickerSwatch-<colour key>", "labelPickerCreate", "labelPickerCancel", "labelPickerManage".
class LabelPickerSheet final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCatalogFailure = QStringLiteral("Couldn't load labels.");
    static inline const QString kEmptyText = QStringLiteral("No labels yet \u2014 create your first below.");
    static inline const QString kCreateFailure =
        QStringLiteral("Couldn't create that label. Please try again.");
    static inline const QString kToggleFailure =
        QStringLiteral("Couldn't update that label. Please try again.");
    static inline const QString kSettingsLocation = QStringLiteral("/profile/settings/labels");

    LabelPickerSheet(ProviderContainer& container, QString knifeId, KnifeLabelsNavigation navigation = {},
                     QWidget* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QSet<QString>>& selectedIds() const { return m_selected; }
    [[nodiscard]] const QString& colorKey() const { return m_colorKey; }
    [[nodiscard]] bool creating() const { return m_creating; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    QCoro::Task<void> create();
    QCoro::Task<void> toggle(QString labelId);

private:
    void renderCatalog();
    void renderState();
    void setCreating(bool creating);
    void chooseColor(const QString& key);
    void manage();
    void selectionClick();
    // An action's start and end: the sheet takes no input meanwhile. The end runs whether or not the
    // sheet is still open; a failure buzzes, is logged as `logText` and shown as `errorText`.
    void startAction();
    static QCoro::Task<void> finishAction(QPointer<LabelPickerSheet> self, std::shared_ptr<Haptics> haptics,
                                          std::exception_ptr failure, QString logText, QString errorText);

    ProviderContainer& m_container;
    QString m_knifeId;
    KnifeLabelsNavigation m_navigation;
    std::shared_ptr<Haptics> m_haptics;
    QPointer<ProviderSubscription> m_itemLabels;

    std::optional<QSet<QString>> m_selected;
    QString m_colorKey = QStringLiteral("slate");
    bool m_creating = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::vector<KnifeLabel> m_catalog;

    QVBoxLayout* m_catalogSlot = nullptr;
    QWidget* m_catalogView = nullptr;
    std::vector<QCheckBox*> m_rows;
    QLabel* m_errorText = nullptr;
    QPushButton* m_newLabel = nullptr;
    QWidget* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    std::vector<QAbstractButton*> m_swatches;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_manage = nullptr;
};

} // namespace dadav
