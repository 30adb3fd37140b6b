// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/wishlist/wishlist_item_editor.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class ProviderContainer;
struct ItemSpecField;

struct WishlistItemEditorInputs {
    QString listId;
    std::optional<QString> itemId; // editing when set
    std::optional<Json> draft;     // a new item's prefill (wanted-item keys)
    // A new item's route asks for the link import or, failing that, the catalogue search once the
    // screen is shown.
    bool openImport = false;
    bool openCatalog = false;
};

// "/wishlist/new" and "/wishlist/item/<id>/edit": the form of WishlistItemEditorController. An edit
// whose item could not be read keeps Save, the photo box and Remove off and offers Retry.
// Keys: "wishlistEditor", "wishlistEditorClose", "wishlistEditorDelete", "wishlistEditorLoading",
// "wishlistEditorForm", "wishlistCategory-<key>", "wishlistEditorPhoto", the text fields "brand",
// "model", "variant", "steel", "blade_shape", "grind", "blade_length", "lock_type", "material",
// "target_price", "retail_price", "notes", the SPECS rows' controls "spec_<key>", "wishlistEditorError",
// "wishlistEditorRetry", "wishlistEditorSave", and the assists "wishlistEditorCatalog" and
// "wishlistEditorImport" with their dialogs (features/item_pages/ui/knife_editor_assists.h).
class WishlistItemEditorScreen final : public QWidget {
    Q_OBJECT
public:
    WishlistItemEditorScreen(ProviderContainer& container, WishlistItemEditorInputs inputs,
                             QWidget* parent = nullptr);
    ~WishlistItemEditorScreen() override;

    [[nodiscard]] WishlistItemEditorController& controller() { return *m_controller; }
    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> showCatalogDialog();
    QCoro::Task<void> importDialog();

private:
    void buildForm();
    // Reads the edited item and builds the form from it.
    void startLoad();
    void render();
    void close();
    void go(const QString& location);
    void selectionClick();
    void applyDraft(const Json& draft, bool overwrite);
    void noteImportedImagePrivate();
    void addText(QVBoxLayout* into, const QString& key, const QString& label, QString& value,
                 bool number = false, int lines = 1);
    void addSpec(QVBoxLayout* into, const ItemSpecField& field);

    ProviderContainer& m_container;
    WishlistItemEditorController* m_controller = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    QToolButton* m_delete = nullptr;
    QPushButton* m_photo = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace dadav
