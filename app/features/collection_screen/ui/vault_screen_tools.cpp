// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's "Collection Tools" menu and the commands it runs inside the screen: the CSV
// export and the bulk label and delete actions over the selection.
#include "features/collection_screen/ui/vault_screen.h"

#include "core/async/clock.h"
#include "core/errors/errors.h"
#include "core/errors/failure_text.h"
#include "core/io/atomic_file.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/labels/labels_providers.h"
#include "features/reports/collection_csv.h"
#include "features/vault/collection_selection_repository.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "shared/dadav_dialog.h"
#include "shared/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <filesystem>

namespace dadav {

namespace {

// Fills the tools menu from the controller's state and the loaded list, then runs the chosen
// entry: a CSV export, a report handed to a slot, a bulk label or delete, or a move to another
// location. toolsChosen dispatches on the string each entry carries. The export and the bulk
// actions are coroutines that wait on dialogs and repository calls, during which the screen may be
// destroyed or the account may change. They therefore copy their input first, set a busy flag in
// the controller before waiting, and test a QPointer to the screen before touching it again.
const QString kExported = QStringLiteral("Collection CSV exported.");
const QString kExportFailed = QStringLiteral("Could not export CSV: ");
const QString kNoLabels = QStringLiteral("Create a label in Manage labels first.");

// The value does double duty: it ends the action's object name and is the key toolsChosen
// dispatches on, so the two places must agree.
struct ToolsEntry {
    const char* value;
    const char* label;
};

// The list has a value: the provider holds data, also while it reloads or after a failed reload.
std::optional<std::vector<Knife>> listValue(ProviderContainer& container) {
    // An exception while reading the provider ends as no value, so callers treat it just like a
    // list that has not loaded yet.
    try {
        const AsyncValue<std::vector<Knife>> list = container.read(vaultListProvider);
        if (list.hasValue())
            return list.value();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

// Rebuilds the menu from scratch, so enabled states are a snapshot of the moment it runs and go
// stale when the state changes. The export, report and bulk commands therefore check their own
// conditions again when chosen.
void VaultScreen::rebuildToolsMenu() {
    m_toolsMenu->clear();
    const VaultScreenState& state = m_controller->state();
    const bool hasList = listValue(m_container).has_value();
    // A missing selection (not in selection mode) and an empty one both count as nothing picked.
    const bool picked = state.selection && !state.selection->isEmpty();
    // Holds back the entries that may change pieces while the table is being edited or a bulk
    // action runs; exports and reports do not depend on it.
    const bool idle = !state.tableEditing && !state.bulkRunning;
    const auto add = [this](const QString& value, const QString& label, bool enabled) {
        QAction* action = m_toolsMenu->addAction(label);
        action->setObjectName(QStringLiteral("vaultTools-") + value);
        action->setEnabled(enabled);
        // The task is dropped on purpose: the coroutine keeps running by itself. With the screen
        // as the connection's context, the action no longer fires once the screen is destroyed.
        connect(action, &QAction::triggered, this, [this, value] { (void)toolsChosen(value); });
    };
    add(QStringLiteral("export"), QStringLiteral("Export full collection CSV"), !state.exporting && hasList);
    add(QStringLiteral("export-selected"), QStringLiteral("Export selected pieces CSV"),
        !state.exporting && picked);
    add(QStringLiteral("report"), QStringLiteral("Print collection report"), hasList);
    add(QStringLiteral("report-selected"), QStringLiteral("Print selected pieces report"), picked);
    m_toolsMenu->addSeparator();
    add(QStringLiteral("ai-tools"), QStringLiteral("AI tools\u2026"), hasList && idle);
    add(QStringLiteral("selected-labels"), QStringLiteral("Add / remove labels on selected pieces"),
        picked && idle);
    add(QStringLiteral("selected-delete"), QStringLiteral("Delete selected pieces permanently"),
        picked && idle);
    m_toolsMenu->addSeparator();
    // These entries need neither a list nor a selection. Each value needs a branch or a route in
    // toolsChosen; without one, choosing the entry leads nowhere.
    static const ToolsEntry always[] = {
        {"catalog", "Reference catalog"},
        {"compare", "Select pieces / compare"},
        {"import", "Import spreadsheet"},
        {"labels", "Print inventory labels"},
        {"sold", "Sold"},
        {"loans", "Loans"},
        {"maintenance", "All maintenance activity"},
        {"snipes", "Vazez history"},
        {"trash", "Recycle bin"},
        {"refresh", "Refresh"},
    };
    for (const ToolsEntry& entry : always)
        add(QString::fromUtf8(entry.value), QString::fromUtf8(entry.label), true);
}

// The value is taken by copy because the coroutine can outlive the menu action that supplied it,
// for instance when the menu is rebuilt during a wait.
QCoro::Task<void> VaultScreen::toolsChosen(QString value) {
    selectionClick();
    if (value == u"export" || value == u"export-selected") {
        co_await exportCsv(value == u"export-selected");
    } else if (value == u"report" || value == u"report-selected") {
        openCollectionReportFor(value == u"report-selected");
    } else if (value == u"ai-tools") {
        push(QStringLiteral("/vault/ai-tools"));
    } else if (value == u"selected-labels" || value == u"selected-delete") {
        co_await selectedAction(value == u"selected-delete");
    } else if (value == u"compare") {
        m_controller->enterSelection();
    } else if (value == u"refresh") {
        co_await refresh();
    } else {
        // The flag picks the kind of navigation: true pushes the location, false replaces the
        // current one. For example, "loans" pushes "/loans", while "sold" goes to "/vault/sold".
        static const QHash<QString, std::pair<QString, bool>> routes = {
            {QStringLiteral("catalog"), {QStringLiteral("/vault/catalog"), true}},
            {QStringLiteral("import"), {QStringLiteral("/vault/import"), false}},
            {QStringLiteral("labels"), {QStringLiteral("/vault/labels"), false}},
            {QStringLiteral("sold"), {QStringLiteral("/vault/sold"), false}},
            {QStringLiteral("loans"), {QStringLiteral("/loans"), true}},
            {QStringLiteral("maintenance"), {QStringLiteral("/vault/maintenance"), true}},
            {QStringLiteral("snipes"), {QStringLiteral("/vault/snipes"), true}},
            {QStringLiteral("trash"), {QStringLiteral("/vault/trash"), false}},
        };
        const auto it = routes.constFind(value);
        if (it == routes.cend())
            co_return;
        if (it->second)
            push(it->first);
        else
            go(it->first);
    }
}

// Hands the items to whichever feature fills the report slot. Selected pieces are found by
// filtering the loaded list, so they keep the list's order and ids no longer in it drop out. If
// that leaves nothing, no report opens; a full report of an empty list is still passed on.
void VaultScreen::openCollectionReportFor(bool selectedOnly) {
    std::optional<std::vector<Knife>> list = listValue(m_container);
    if (!list)
        return;
    std::vector<Knife> items;
    if (selectedOnly) {
        const std::optional<QStringList>& selection = m_controller->state().selection;
        const QSet<QString> picked =
            selection ? QSet<QString>(selection->begin(), selection->end()) : QSet<QString>();
        for (const Knife& item : *list) {
            if (picked.contains(item.id))
                items.push_back(item);
        }
        if (items.empty())
            return;
    } else {
        items = std::move(*list);
    }
    fill(slot_names::vaultCollectionReport, this,
         {{QStringLiteral("items"), QVariant::fromValue(items)},
          {QStringLiteral("selectedOnly"), selectedOnly}});
}

QCoro::Task<void> VaultScreen::exportCsv(bool selectedOnly) {
    // Stops a second export from starting while one waits in its save dialog; the flag is set
    // below before the first wait.
    if (m_controller->state().exporting)
        co_return;
    const std::optional<std::vector<Knife>> list = listValue(m_container);
    if (!list)
        co_return;
    // Stays unset for a full export, which is how collectionCsv is told not to filter. An empty
    // selection returns early instead of exporting everything or nothing.
    std::optional<QSet<QString>> filter;
    if (selectedOnly) {
        const std::optional<QStringList>& selection = m_controller->state().selection;
        if (!selection || selection->isEmpty())
            co_return;
        filter = QSet<QString>(selection->begin(), selection->end());
    }
    QPointer<VaultScreen> self(this);
    Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
    m_controller->setExporting(true);
    std::optional<QString> failure;
    bool exported = false;
    try {
        // The date is the local day of the clock's current time, so a selected export made on 5
        // March 2025 is offered as "dadav-collection-selected-2025-03-05.csv".
        const QString name = QStringLiteral("dadav-collection") +
                             (selectedOnly ? QStringLiteral("-selected") : QString()) + u'-' +
                             localDateOf(clock.nowUtc()).toIsoString() + QStringLiteral(".csv");
        // The leading U+FEFF becomes the UTF-8 byte order mark, by which spreadsheet programs such
        // as Excel recognise the encoding. The bytes are made before the dialog opens, so changes
        // to the collection while it is open do not reach the file.
        const QByteArray bytes = (QChar(0xFEFF) + collectionCsv(*list, filter)).toUtf8();
        std::shared_ptr<FileDialogs> dialogs = m_container.read(fileDialogsProvider);
        std::vector<FileTypeGroup> types(1);
        types[0].label = QStringLiteral("CSV spreadsheet");
        types[0].extensions.append(QStringLiteral("csv"));
        const std::optional<QString> path =
            co_await desktopSaveLocation(std::move(dialogs), std::move(types), name);
        // No path means the dialog gave no place to save: nothing is written, and neither message
        // appears below.
        if (path) {
            // Going through UTF-16 lets the path type do the conversion to the platform's
            // encoding, so names outside ASCII survive on Windows.
            writeFileAtomically(std::filesystem::path(path->toStdU16String()), bytes);
            exported = true;
        }
    } catch (const std::exception& e) {
        // Only the text is kept here, since C++ does not allow co_await inside a catch handler;
        // the haptics and the message follow after the block.
        failure = failureText(e);
    }
    if (!self)
        co_return;
    m_controller->setExporting(false);
    if (failure) {
        if (m_haptics)
            co_await m_haptics->error();
        // The haptics call was another wait, so the screen has to be tested again.
        if (self)
            showSnackBar(this, {.text = kExportFailed + *failure});
    } else if (exported) {
        showSnackBar(this, {.text = kExported, .duration = std::chrono::seconds(4)});
    }
}

// Answers the chosen label's id and writes the mode through add. On a cancel add is left
// untouched, so the caller must look at the returned id first. The pointer must stay valid through
// the wait, which holds for a caller that awaits this call with a local variable.
QCoro::Task<std::optional<QString>> VaultScreen::askLabel(int count, std::vector<KnifeLabel> catalog,
                                                          bool* add) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Label"), body);
    auto* labels = new QComboBox(body);
    labels->setObjectName(QStringLiteral("bulkLabelChoice"));
    labels->setAccessibleName(QStringLiteral("Label"));
    caption->setBuddy(labels);
    for (const KnifeLabel& label : catalog)
        labels->addItem(label.name, label.id);
    auto* mode = new QCheckBox(QStringLiteral("Add to every selected piece"), body);
    mode->setObjectName(QStringLiteral("bulkLabelAdd"));
    mode->setChecked(true);
    // The box has no separate caption for its unchecked state, so its own text changes to say what
    // Apply will do.
    connect(mode, &QCheckBox::toggled, mode, [mode](bool on) {
        mode->setText(on ? QStringLiteral("Add to every selected piece")
                         : QStringLiteral("Remove from every selected piece"));
    });
    column->addWidget(caption);
    column->addWidget(labels);
    column->addWidget(mode);
    // The widgets are read after the dialog has answered; guarded pointers turn widgets destroyed
    // by then into a cancel instead of a dangling read.
    QPointer<QComboBox> choice(labels);
    QPointer<QCheckBox> toggle(mode);
    DialogContent content;
    content.title = QStringLiteral("Label %1 selected pieces").arg(count);
    content.body = body;
    content.buttons.push_back(
        DialogButton{QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant(false)});
    content.buttons.push_back(DialogButton{QStringLiteral("Apply"), QStringLiteral("dialogConfirm"),
                                           QVariant(true), DialogButton::Kind::Filled});
    content.defaultButton = 1;
    const ModalResult answer = co_await showDadavDialog(this, std::move(content));
    if (!answer || !answer->toBool() || !choice || !toggle)
        co_return std::nullopt;
    *add = toggle->isChecked();
    co_return choice->currentData().toString();
}

// Runs the bulk delete or the bulk label, one at a time and not during table editing. Cancel,
// success and failure all meet at the end, where the busy flag is cleared and the providers are
// invalidated.
QCoro::Task<void> VaultScreen::selectedAction(bool remove) {
    const VaultScreenState& state = m_controller->state();
    if (state.bulkRunning || state.tableEditing)
        co_return;
    const std::optional<QString> owner = m_controller->state().memberId;
    const std::optional<std::vector<Knife>> list = listValue(m_container);
    const QStringList picked = state.selection.value_or(QStringList());
    if (!owner || !list || picked.isEmpty())
        co_return;
    // Narrows the selection to pieces that are still in the list and belong to the signed-in
    // member. With a, b and c picked, c gone from the list and b owned by someone else, ids holds
    // a alone and the dialogs speak of 1 piece.
    const QSet<QString> chosen(picked.begin(), picked.end());
    QStringList ids;
    for (const Knife& item : *list) {
        if (item.userId == *owner && chosen.contains(item.id))
            ids << item.id;
    }
    if (ids.isEmpty())
        co_return;
    QPointer<VaultScreen> self(this);
    m_controller->setBulkRunning(true);
    std::optional<QString> failure;
    // Compares the current member with the one the ids were collected for. It reads through this,
    // so self must be tested before each call that follows a wait.
    const auto signedIn = [this, owner] { return m_controller->state().memberId == owner; };
    try {
        const int count = static_cast<int>(ids.size());
        std::optional<QString> message;
        if (remove) {
            const bool confirmed = co_await confirmDialog(
                this, QStringLiteral("Permanently delete %1 selected pieces?").arg(count),
                QStringLiteral(
                    "These pieces and their attached records will be removed from your collection. "
                    "This cannot be undone. Pending local edits must be synced first."),
                QStringLiteral("Delete permanently"), true);
            if (self && confirmed) {
                // The account may have changed while the question was open; throwing here keeps
                // the delete from running under another member and reports it through the failure
                // message.
                if (!signedIn())
                    throw VaultReviewAccountException();
                auto repository = m_container.read(collectionSelectionRepositoryProvider);
                const std::int64_t deleted = co_await repository->deletePermanently(*owner, ids);
                // Shows the number the repository returned, which need not equal the number of ids
                // sent.
                message = QStringLiteral("%1 pieces permanently deleted.").arg(deleted);
                if (self)
                    m_controller->deselect(ids);
            }
        } else {
            // Waits for the catalog to load. If the member changed meanwhile, the action ends
            // without a dialog or a message; an empty catalog becomes a failure that tells the
            // user to create a label.
            const std::vector<KnifeLabel> catalog = co_await m_container.future(labelCatalogProvider);
            if (self && signedIn()) {
                if (catalog.empty())
                    throw StateError(kNoLabels);
                bool add = true;
                const std::optional<QString> labelId = co_await askLabel(count, catalog, &add);
                if (self && labelId) {
                    // Checked a second time because the label dialog was another wait, and the ids
                    // still belong to the earlier member.
                    if (!signedIn())
                        throw VaultReviewAccountException();
                    auto repository = m_container.read(collectionSelectionRepositoryProvider);
                    co_await repository->labels(*owner, ids, *labelId, add);
                    message = QStringLiteral("Label %1 %2 pieces.")
                                  .arg(add ? QStringLiteral("added to") : QStringLiteral("removed from"))
                                  .arg(count);
                }
            }
        }
        // Success is announced only to the member who started the action, not to one who signed in
        // while it ran.
        if (self && message && signedIn())
            showSnackBar(this, {.text = *message});
    } catch (const std::exception& e) {
        failure = QStringLiteral("Could not finish: ") + failureText(e) +
                  QStringLiteral(". Refresh to see any saved changes.");
    }
    if (failure && self && m_haptics)
        co_await m_haptics->error();
    if (!self)
        co_return;
    if (failure)
        showSnackBar(this, {.text = *failure});
    // Reached after a cancel or a failure too, so the bulk entries can become available again. The
    // invalidation also runs after a failure, because some changes may have been saved before the
    // error.
    m_controller->setBulkRunning(false);
    m_container.invalidate(vaultListProvider);
    m_container.invalidate(portfolioSummaryProvider);
    m_container.invalidate(labelCatalogProvider);
}

} // namespace dadav
