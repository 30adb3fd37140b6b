// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/item_pages/knife_editor_controller.h"
#include "features/item_pages/ui/knife_editor_attachments.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace dadav {

class ChoiceComboField;
class ErrorState;
class Haptics;
class ProviderContainer;

// What the router hands the editor.
struct KnifeEditorInputs {
    std::optional<QString> id; // the item being edited; none for a new item
    std::optional<Json> draft; // prefill of a new item
    bool openImport = false;
    bool openCatalog = false;
    bool focusAvailability = false;
};

// What the screen reaches outside itself; each empty member takes the app's router.
struct KnifeEditorOptions {
    std::function<void(const QString& location)> go;
    // Pops the screen; false when there is nothing to pop.
    std::function<bool()> pop;
    // The review of saved edits (the offline review sheet by default).
    std::function<QCoro::Task<void>(QWidget* context)> pendingReview;
    // The cover and receipt blocks' services and the receipt's opener (the window's own by default).
    std::optional<EditorAttachmentServices> attachments;
    UrlOpener urlOpener;
};

// "/vault/new" and "/vault/<id>/edit": the one form for new and existing items. Renders the state
// of KnifeEditorController and forwards input; the save is the controller's.
// Keys: "editorAppBar", "editorClose", "editorLoading", "editorError", "editorForm",
// "category-<key>", the text fields by their field keys ("brand", "model", "blade_len", "notes",
// "spec_<key>"), "<key>Error" under a required field, "editorSubVault", "editorSubVaultsLoading",
// "editorSubVaultsError", "editorSearchCatalog", "editorImportUrl", "steelField",
// "combo:<label>", "combo:pocket_clip", "combo:clip_material", "spec:<key>", "editorCondition",
// "editorHasBox", "editorBoxCondition", "editorMarkSold", "editorClearSold", "editorValueBadge",
// "editorFavorite", "editorLeaderboards", "editorSave", "editorAddToWishlist".
class KnifeEditorScreen final : public QWidget {
    Q_OBJECT
public:
    KnifeEditorScreen(ProviderContainer& container, KnifeEditorInputs inputs, KnifeEditorOptions options = {},
                      QWidget* parent = nullptr);
    ~KnifeEditorScreen() override;

    [[nodiscard]] KnifeEditorController& controller() { return m_controller; }
    // Runs the save (the save button's action).
    QCoro::Task<void> save();

private:
    void renderLoad();
    void showForm();
    void buildForm();
    [[nodiscard]] EditorAttachmentContext attachmentContext() const;
    void buildCategoryBody();
    void buildDisposition();
    void renderBusy();
    void renderSubVaults();
    void refill();
    void openImportUrl();
    void openCatalogSearch();
    // Fills the form from an assist's draft and says how many fields it filled.
    void applyDraft(const Json& draft, bool overwrite);
    [[nodiscard]] std::function<void(const Json&, bool)> draftSink();
    void close();
    void go(const QString& location);
    void selectionClick();
    [[nodiscard]] bool validate();
    QCoro::Task<void> commitFocusedField();
    void scrollToAvailability();
    void orderTabs();

    // Field builders; each adds to `into` and binds the control to the state.
    QLineEdit* text(QVBoxLayout* into, const QString& key, const QString& label, bool number = false,
                    bool required = false, const QString& unit = {}, const QString& hint = {});
    QWidget* textWidget(const QString& key, const QString& label, bool number = false,
                        const QString& unit = {}, const QString& hint = {}, bool required = false);
    void notes(QVBoxLayout* into);
    void section(QVBoxLayout* into, const QString& title, QWidget* trailing = nullptr);
    void enumCombo(QVBoxLayout* into, const QString& label, std::optional<QString>& value,
                   const QStringList& keys);
    void suggestionField(QVBoxLayout* into, const QString& key, const QString& label,
                         const QStringList& options, const QString& hint);
    void specField(QVBoxLayout* into, const struct ItemSpecField& field);
    QWidget* switchRow(const QString& key, const QString& title, const QString& subtitle, bool on,
                       std::function<void(bool)> changed);
    QWidget* row(QWidget* left, QWidget* right);

    ProviderContainer& m_container;
    KnifeEditorInputs m_inputs;
    KnifeEditorOptions m_options;
    KnifeEditorController m_controller;
    std::shared_ptr<Haptics> m_haptics;
    bool m_formBuilt = false;
    bool m_scrolled = false;
    // A Retry or the conflict reload keeps the form on screen while the item is read again.
    bool m_keepViewWhileLoading = false;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QScrollArea* m_errorPage = nullptr;
    QPointer<ErrorState> m_error;
    QScrollArea* m_formPage = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    QList<QPushButton*> m_categoryChips;
    QWidget* m_subVaultSlot = nullptr;
    QWidget* m_categoryBody = nullptr;
    QWidget* m_boxConditionRow = nullptr;
    QWidget* m_disposition = nullptr;
    QWidget* m_availability = nullptr;
    QPushButton* m_searchCatalog = nullptr;
    QPushButton* m_importUrl = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_wishlist = nullptr;
    QHash<QString, QLabel*> m_requiredErrors;
};

} // namespace dadav
