// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue's body and the staff editor without their widgets: what each shows and what each
// action does. The staff check, the credit refresh, the import and the dialogs come in as calls,
// so tests answer them and move a manual clock instead of opening windows or sleeping.

#include "core/json/json.h"
#include "features/catalog/reference_fields.h"
#include "features/identify/identify_result.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class Clock;
class ReferenceCatalogRepository;

// One proposal of the AI fill as the review shows it.
struct ReferenceChange {
    QString key;
    QString label;
    Json proposal;
    QString current;       // the field's trimmed text now; empty when it holds none
    bool selected = false; // starts ticked only for an empty field
};

// What the body and the editor ask of the window around them.
struct ReferenceStaffCalls {
    // Throws (StateError "Admin access required") unless the role is "admin" right now.
    std::function<void()> requireAdmin;
    std::function<QCoro::Task<void>()> refreshCredits;
    // "Discard reference changes?": true only for "Discard changes".
    std::function<QCoro::Task<bool>()> confirmDiscard;
    // "Review suggested specs": the keys chosen, or none for "Cancel".
    std::function<QCoro::Task<std::optional<QStringList>>(std::vector<ReferenceChange> changes)> review;
    // "Import a reference from URL": the trimmed field, or none for "Cancel".
    std::function<QCoro::Task<std::optional<QString>>()> askImportUrl;
    std::function<QCoro::Task<IdentifyResult>(QString url)> importFromUrl;
    // The pick-mode identification page: the confirmed item draft, or none.
    std::function<QCoro::Task<std::optional<Json>>()> identify;
};

// The tile of a search result: brand and model, and the variant below when it has one.
[[nodiscard]] QString referenceTileTitle(const Json& flattened);
[[nodiscard]] QString referenceTileSubtitle(const Json& flattened);

inline const QString kReferenceWrongCategory =
    QStringLiteral("This editor is for knife references. Identify a knife or enter its details manually.");

struct ReferenceCatalogState {
    bool staff = false;
    QString query;
    quint64 generation = 0;
    bool searching = false;
    bool busy = false;
    std::optional<QString> error;
    std::vector<Json> results;
    std::optional<Json> selected;
    std::optional<Json> editing;
    std::optional<QString> editingId;
    int editorCounter = 0;

    // The empty-state sentence, or none while something else shows.
    [[nodiscard]] std::optional<QString> emptyText() const;
    // "Recently updated references" above staff's first list.
    [[nodiscard]] bool showsRecent() const { return staff && query.isEmpty(); }
};

class ReferenceCatalogController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};
    static constexpr qsizetype kMaxQuery = 200;

    ReferenceCatalogController(bool staff, std::shared_ptr<ReferenceCatalogRepository> repository,
                               ReferenceStaffCalls calls, Clock& clock, QObject* parent = nullptr);
    ~ReferenceCatalogController() override;

    [[nodiscard]] const ReferenceCatalogState& state() const { return m_state; }

    // Staff open on the recently updated references; members wait for input.
    void start();
    void setQuery(const QString& text);
    // Enter: the pending debounce is dropped and the search runs now.
    void submit();
    void search();
    // A tile: staff open the editor on the row, members its card.
    void choose(std::size_t index);
    void clearSelection();
    void edit(const Json& data, std::optional<QString> id = std::nullopt);
    void enterManually();
    void importFromUrl();
    void identify();
    // The editor closed: the list shows again, searched anew.
    void editorClosed();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> debounce(quint64 timer);
    QCoro::Task<void> runSearch();
    QCoro::Task<void> runImport();
    QCoro::Task<void> runIdentify();
    [[nodiscard]] bool admitted();

    bool m_staff;
    std::shared_ptr<ReferenceCatalogRepository> m_repository;
    ReferenceStaffCalls m_calls;
    Clock& m_clock;
    ReferenceCatalogState m_state;
    quint64 m_timer = 0;
};

struct ReferenceEditorState {
    std::optional<QString> id;
    std::optional<QString> version;
    std::optional<QString> error;
    std::optional<QString> existingId;
    std::optional<QString> status;
    bool busy = false;
    bool dirty = false;
    // Field key -> message under the field, from the last save's validation.
    QHash<QString, QString> fieldErrors;

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool offersExisting() const { return existingId.has_value(); }
    [[nodiscard]] bool offersReload() const { return error && id && !existingId; }
};

inline const QString kReferenceSaved = QStringLiteral(
    "Saved to DADAV\u2019s reference catalog. Available in lookup now. Your collection is unchanged.");
inline const QString kReferenceNoNewSpecs = QStringLiteral("No new factory specs were found.");
inline const QString kReferenceEnrichNeedsName =
    QStringLiteral("Enter a brand and model before enriching details.");

class ReferenceEditorController final : public QObject {
    Q_OBJECT
public:
    ReferenceEditorController(const Json& initial, std::optional<QString> id,
                              std::shared_ptr<ReferenceCatalogRepository> repository,
                              ReferenceStaffCalls calls, std::function<void()> onClose,
                              QObject* parent = nullptr);
    ~ReferenceEditorController() override;

    [[nodiscard]] const ReferenceEditorState& state() const { return m_state; }
    // The field as typed.
    [[nodiscard]] QString text(const QString& key) const { return m_texts.value(key); }
    // Every field, trimmed.
    [[nodiscard]] ReferenceValues values() const;
    // The photo preview's address, when the trimmed `image_url` is one.
    [[nodiscard]] std::optional<QString> photoUrl() const;

    // A member's edit of one field.
    void setText(const QString& key, const QString& text);
    void save();
    void load(const QString& id);
    void enrich();
    void close();
    // Whether unsaved edits may be dropped (asks only when there are some).
    [[nodiscard]] QCoro::Task<bool> discard();

Q_SIGNALS:
    void changed();
    // The form's texts were replaced (a load, a save or applied suggestions).
    void textsReplaced();
    // The messages at the top should come into view.
    void showStatus();

private:
    void hydrate(const Json& row);
    QCoro::Task<void> runSave();
    QCoro::Task<void> runLoad(QString id);
    QCoro::Task<void> runEnrich();
    QCoro::Task<void> runClose();

    std::shared_ptr<ReferenceCatalogRepository> m_repository;
    ReferenceStaffCalls m_calls;
    std::function<void()> m_onClose;
    ReferenceEditorState m_state;
    QHash<QString, QString> m_texts;
};

} // namespace dadav
