// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared equipment of the collection table's tests: items, and a table over a scripted owner.

#include "core/async/future.h"
#include "core/prefs/preferences.h"
#include "features/collection_screen/table/collection_table_controller.h"
#include "testing/fake_clipboard.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace dadav::test {

// Builds test knives and runs a CollectionTableController against an owner whose row saves are
// scripted. A test fills the script with steps, calls start() with its rows, then drives the table
// through the small wrappers and reads back cells, row order and message. Each save the table asks
// of the owner is recorded and answered by the next step in line. start() must come first, since
// the wrappers dereference the table it creates.
inline Knife tablePiece(const QString& id, const QString& brand, const QString& model = QStringLiteral("M")) {
    Knife k;
    k.id = id;
    k.userId = QStringLiteral("member-1");
    k.brand = brand;
    k.model = model;
    k.updatedAt = QStringLiteral("2025-06-01T10:00:00.000000+00:00");
    return k;
}

inline KnifeRef shared(Knife k) {
    return std::make_shared<const Knife>(std::move(k));
}

// A table whose owner's row save follows a script, one step per call.
struct TableHarness {
    using Step = std::function<QCoro::Task<std::optional<Knife>>(Knife, Json)>;

    ManualClock clock;
    FakeClipboard clipboard;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::deque<Step> script;
    std::vector<std::pair<Knife, Json>> saves; // what the owner was asked to write
    std::vector<bool> editingReports;
    // Declared last so that it is destroyed first: the controller is built over the clock,
    // clipboard and callbacks that use the members above.
    std::unique_ptr<CollectionTableController> table;

    void start(std::vector<KnifeRef> items) {
        CollectionTableOwner owner;
        // Both callbacks capture this, so the harness must stay at the same address once start()
        // has run.
        owner.onSaveRow = [this](Knife item, Json patch) -> QCoro::Task<std::optional<Knife>> {
            // Recorded before the step runs, so a save that fails or returns no row still shows up
            // here.
            saves.emplace_back(item, patch);
            // An empty script means success, so a test only scripts the saves that should go
            // differently. The step leaves the queue before it runs.
            Step step = script.empty() ? savedAsIs() : std::move(script.front());
            if (!script.empty())
                script.pop_front();
            return step(std::move(item), std::move(patch));
        };
        owner.onEditingChanged = [this](bool editing) { editingReports.push_back(editing); };
        table = std::make_unique<CollectionTableController>(std::move(items), std::move(owner), preferences,
                                                            clipboard, clock);
    }

    // The write succeeds: the row comes back with a new version and the patch's brand, if any.
    static Step savedAsIs(QString version = QStringLiteral("2025-07-01T00:00:00.000000+00:00")) {
        return [version](Knife item, Json patch) -> QCoro::Task<std::optional<Knife>> {
            item.updatedAt = version;
            if (patch.contains("brand"))
                item.brand = QString::fromStdString(patch["brand"].get<std::string>());
            // A null note in the patch leaves the item's own note in place. Patch keys other than
            // brand and notes are ignored.
            if (patch.contains("notes") && patch["notes"].is_string())
                item.notes = QString::fromStdString(patch["notes"].get<std::string>());
            co_return item;
        };
    }
    // The save ends without an error but also without a row.
    static Step queued() {
        return [](Knife, Json) -> QCoro::Task<std::optional<Knife>> { co_return std::nullopt; };
    }
    template <typename E, typename... Args>
    static Step fails(Args... args) {
        return [=](Knife, Json) -> QCoro::Task<std::optional<Knife>> {
            throw E(args...);
            // Never reached, but it makes the lambda a coroutine, so the exception travels in the
            // task instead of leaving the call itself.
            co_return std::nullopt;
        };
    }
    // Waits until the test completes `gate`, then saves.
    static Step waitsFor(SharedFuture<void> gate) {
        return [gate](Knife item, Json) -> QCoro::Task<std::optional<Knife>> {
            co_await gate;
            co_return item;
        };
    }

    void save() { runTask(table->save()); }
    void paste() { runTask(table->paste()); }
    void copy() { runTask(table->copy()); }
    [[nodiscard]] QString text(const QString& id, const QString& key) const {
        const KnifeRef row = table->item(id);
        const auto column = table->field({id, key});
        // The marker keeps a missing row or column apart from a cell whose text is empty.
        return row && column ? table->input(*row, *column) : QStringLiteral("<no cell>");
    }
    [[nodiscard]] QStringList rowIds() const {
        QStringList ids;
        for (const KnifeRef& row : table->rows())
            ids << row->id;
        return ids;
    }
    [[nodiscard]] QString message() const { return table->message().value_or(QString()); }
    // Edits one cell and accepts it into the row's draft.
    bool type(const QString& id, const QString& key, const QString& text) {
        table->edit(id, key, text);
        return table->acceptCell();
    }
};

} // namespace dadav::test
