// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/import/import_repository.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace dadav {

class FileDialogs;
class Haptics;

// The spreadsheet import at "/vault/import": choose a source (drop), read it, preview what was read,
// let the web API map the columns, then review the proposed items.
// Keys: "importScreen", "importClose", "importChoose", "import-sheet-url", "importFetch",
// "importError", "importReading", "importPreviewHeading", "importRunMapper", "importDifferentFile",
// "importMapping", "importReviewHeader", "mapping-<column>-<field>", "importRow<N>" (tick boxes),
// "importEdit<N>", "importClearInvalid", "importRetryDuplicates",
// "importCommit", "importSaved", "importRetryPhotos", "importValueInBackground", "importSkipToVault",
// "importStay", "importLeave" (the question before leaving a frozen save).
class ImportScreen final : public QWidget {
    Q_OBJECT

public:
    enum class Stage { Drop, Reading, Preview, Mapping, Review, Done };

    struct Services {
        std::shared_ptr<ImportRepository> repository;
        std::shared_ptr<FileDialogs> dialogs;
        std::shared_ptr<Haptics> haptics;
        // Leaves the screen (back to where it was opened from, else the vault).
        std::function<void()> close;
        // After a commit or a photo retry: the vault's list is out of date.
        std::function<void()> invalidateVaultList;
        // Starts valuing the collection in the background and goes to the vault.
        std::function<void()> valueInBackground;
        // "/vault" replaces the screen; an item's page opens on top of it.
        std::function<void(QString location, bool replace)> go;
        // True while a frozen save is not done: the route refuses every way out meanwhile, and the
        // screen asks the member before it lets go.
        std::function<void(bool held)> holdRoute;
    };

    ImportScreen(Services services, std::optional<QByteArray> initialBytes, QWidget* parent = nullptr);
    ~ImportScreen() override;

    [[nodiscard]] Stage stage() const { return m_stage; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_errorText; }
    [[nodiscard]] const QStringList& notices() const { return m_notices; }
    [[nodiscard]] const std::vector<ProposedKnife>& proposals() const { return *m_proposals; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<ImportResult>& importResult() const { return m_importResult; }

    // A way out the route refused while the save is held: asks whether to leave the frozen save
    // behind; yes lets go of the route and runs `leave`. One question at a time.
    void askToLeave(std::function<void()> leave);

private:
    QCoro::Task<void> pickFile();
    QCoro::Task<void> loadBytes(QByteArray bytes);
    QCoro::Task<void> fetchSheet();
    void setSource(WorkbookImport source);
    QCoro::Task<void> runMapper();
    QCoro::Task<void> commit();
    QCoro::Task<void> editRow(size_t index);
    QCoro::Task<void> checkDuplicates();
    QCoro::Task<void> retryPhotos();
    void rebuildDone();
    QCoro::Task<void> remap(QString column, QString choice);
    void applyMapping(ImportMappingResult result);
    void setStage(Stage stage);
    void setError(std::optional<QString> text);
    void start(QCoro::Task<void> task, const QString& area);
    QCoro::Task<void> confirmLeave(std::function<void()> leave);
    [[nodiscard]] bool holdsSave() const { return m_commitFrozen && m_stage != Stage::Done; }

    void buildDrop();
    void rebuildPreview();
    void rebuildReview();
    QWidget* mappingControls(QWidget* parent);
    QLabel* errorLine(QWidget* parent);
    QWidget* centredSpinner(const QString& text, const QString& key);

    Services m_services;
    Stage m_stage = Stage::Drop;
    QList<ImportRow> m_sourceRows;
    ImportProposals m_proposals = std::make_shared<std::vector<ProposedKnife>>();
    std::optional<QString> m_errorText;
    std::optional<ImportResult> m_importResult;
    std::map<int, EmbeddedImportPhoto> m_embeddedPhotos;
    QStringList m_notices;
    std::optional<ImportMappingResult> m_currentMapping;
    std::optional<ImportMappingResult> m_aiBaseline;
    std::map<QString, QString> m_columnOverrides;
    QStringList m_sourceNotices;
    bool m_working = false;
    bool m_saving = false;
    bool m_commitFrozen = false;
    bool m_reviewEdited = false;
    bool m_duplicatesCurrent = true;
    bool m_duplicateMode = false;
    bool m_mappingOpen = true;
    bool m_holdingRoute = false;
    bool m_askingToLeave = false;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_dropPage = nullptr;
    QWidget* m_previewPage = nullptr;
    QWidget* m_reviewPage = nullptr;
    QLabel* m_dropError = nullptr;
    QLineEdit* m_sheetLink = nullptr;
    QWidget* m_close = nullptr;
};

} // namespace dadav
