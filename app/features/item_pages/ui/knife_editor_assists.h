// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's two assists as dialogs over its window: import from a product link and the
// catalogue search. Their rules are the controllers of features/item_pages/editor_catalog_assists.h;
// what a draft does to the form is the editor's (`apply`).

#include "core/async/clock.h"
#include "core/json/json.h"

#include <QString>

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace dadav {

class ProviderContainer;

// Fills the editor from a draft, only into empty fields or over them (`overwrite`).
using EditorDraftSink = std::function<void(const Json& draft, bool overwrite)>;

// What differs between the editors that offer the import: the collection editor's texts and choice
// by default.
struct ImportUrlDialogOptions {
    QString intro = QStringLiteral(
        "Paste a product link (Amazon, KnifeCenter, etc). We'll pull the specs for you. Costs 2 credits.");
    QString hint = QStringLiteral("https://...");
    QString reading = QStringLiteral("Reading...");
    // The "Keep mine" and "Overwrite" chips; without them a draft fills only empty fields.
    bool offerOverwrite = true;
    // The draft's "source_url" becomes the link as it was sent.
    bool linkAsSource = false;
};

// "Import from URL", until it closes. A tap outside does not close it; Escape and "Cancel" do,
// also while reading (the late answer is dropped). Keys: "importUrlDialog", "importUrlField",
// "importKeepMine", "importOverwrite", "importUrlReason", "importUrlCancel", "importUrlSubmit".
// `apply` runs only while `context` (the editor) is still there.
QCoro::Task<void> showImportUrlDialog(QWidget* context, ProviderContainer& container, EditorDraftSink apply,
                                      ImportUrlDialogOptions options = {});

// "Search the catalog", until it closes; a pick fills the form over what is there, with a medium
// impact unless `apply` gives its own (`impactOnPick` off). Keys:
// "catalogSearchDialog", "catalogSearchField", "catalogResults", "catalogError", "catalogSearching",
// "catalogHint", "catalogEmpty", "catalogResult<n>", "catalogThumb<n>", "catalogSearchClose".
QCoro::Task<void> showCatalogSearchDialog(QWidget* context, ProviderContainer& container,
                                          EditorDraftSink apply, Clock& clock = Clock::system(),
                                          bool impactOnPick = true);

} // namespace dadav
