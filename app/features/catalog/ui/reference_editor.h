// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// Declares the widget that edits one record, built from a provider container, starting JSON, an
// optional id and a callback for closing. One vector owns the field rows, and the section grids
// group the same rows by plain pointer, so the two lists have to be rebuilt together. User input
// and layout changes arrive through the overridden Qt event handlers.
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace dadav {

class OfflineImage;
class ProviderContainer;
class ReferenceEditorController;

// The staff form of one knife reference, shown by the catalogue in place of its list. Its state
// and actions are ReferenceEditorController's; the widget renders them and forwards input.
class ReferenceEditor final : public QWidget {
public:
    ReferenceEditor(ProviderContainer& container, const Json& initial, std::optional<QString> id,
                    std::function<void()> onClose, QWidget* parent = nullptr);
    ~ReferenceEditor() override;

    [[nodiscard]] ReferenceEditorController& controller() const { return *m_controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Rows are allocated one by one behind unique_ptr, so their addresses stay put while m_fields
    // grows and the pointers in SectionGrid::fields remain usable. Those pointers do not own the
    // rows: clearing m_fields without m_sections would leave them dangling.
    struct FieldRow {
        QString key;
        QWidget* box = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };
    struct SectionGrid {
        QGridLayout* grid = nullptr;
        std::vector<FieldRow*> fields;
    };

    void render();
    void fillTexts();
    void arrange();
    void scrollToTop();

    // Held by reference, so the container must outlive this widget.
    ProviderContainer& m_container;
    ReferenceEditorController* m_controller = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QPushButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_openExisting = nullptr;
    QPushButton* m_reload = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_enrich = nullptr;
    QPushButton* m_save = nullptr;
    OfflineImage* m_photo = nullptr;
    std::vector<std::unique_ptr<FieldRow>> m_fields;
    std::vector<SectionGrid> m_sections;
    int m_columns = 0;
    bool m_filling = false;
    // A QPointer turns null when its object is destroyed, so an entry can be tested before use
    // even after the watched object is gone.
    std::vector<QPointer<QObject>> m_watched;
};

} // namespace dadav
