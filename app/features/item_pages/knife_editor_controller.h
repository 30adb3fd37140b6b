// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's loading and save without widgets. The screen renders the controller's state and
// answers the few questions the save asks of it (KnifeEditorSaveView).

#include "core/state/provider.h"
#include "data/knife.h"
#include "features/item_pages/knife_editor_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// The item being edited, read afresh on every opening: online from the backend, offline from the
// member's copy. Released when no editor shows it, so that a later opening never starts from a stale
// copy (whose `updated_at` would end the save in a needless conflict).
extern const FutureProviderFamily<Knife, QString> knifeEditorProvider;

// What the save asks of the screen. Every member must be set.
struct KnifeEditorSaveView {
    // The screen is still shown; the save stops quietly once it is not.
    std::function<bool()> mounted;
    // Takes the focus from the focused field and lets its commit run (a zero-delay turn).
    std::function<QCoro::Task<void>()> commitFocusedField;
    // Validates the form; false when a required field is empty (the form then shows "Required").
    std::function<bool()> validate;
    // The state changed (busy, a refill): render it.
    std::function<void()> changed;
    std::function<void(const QString& text)> snack;
    // "Your item and edits are saved" with the notice; completes when closed.
    std::function<QCoro::Task<void>(const QString& notice)> savedNotice;
    // The review of saved edits; completes when it closes.
    std::function<QCoro::Task<void>()> pendingReview;
    // Whether to reload the form after a review; `stillWaiting` picks the wording.
    std::function<QCoro::Task<bool>(bool stillWaiting)> askReload;
    // The form was filled anew from a reloaded item: build it again.
    std::function<void()> refilled;
    // Goes to the saved item's page.
    std::function<void(const QString& id)> openItem;
};

// The sentences of the save's follow-ups.
namespace editor_texts {
inline const QString kRequired = QStringLiteral("Required");
inline const QString kSaveFailed = QStringLiteral("Save failed: ");
// A sale is stored with its date or not at all: a price without a date would leave the piece in the
// vault, neither sold nor unsold.
inline const QString kSaleDateMissing = QStringLiteral("Set Date sold before saving the sale.");
inline const QString kFormKept = QStringLiteral("Your open form was kept. ");
inline const QString kSavedTitle = QStringLiteral("Your item and edits are saved");
inline const QString kOpenSaved = QStringLiteral("Open saved item");
inline const QString kPermissionChanged = QStringLiteral(
    "Photo permission was not confirmed because this item changed. Open the saved item to review its current "
    "photo before trying again.");
inline const QString kPermissionUnconfirmed =
    QStringLiteral("Photo permission could not be confirmed. Open the saved item to review its sharing "
                   "setting and try again.");
inline const QString kPermissionNotRefreshed = QStringLiteral(
    "Photo permission was confirmed, but its display could not refresh. Open the saved item to review it.");
inline const QString kStillWaitingTitle = QStringLiteral("Saved edit still waiting");
inline const QString kStillWaitingText =
    QStringLiteral("The saved edit is still unresolved. Reloading restores the saved device version, not the "
                   "server version, "
                   "and does not fix the conflict. Use Review to resolve or discard it.");
inline const QString kReloadTitle = QStringLiteral("Reload this form?");
inline const QString kReloadText = QStringLiteral(
    "Reload the current piece after reviewing. This replaces the open form only if you confirm.");
inline const QString kKeepForm = QStringLiteral("Keep this form");
inline const QString kReloadForm = QStringLiteral("Reload form");
inline const QString kLoadFailed = QStringLiteral("Couldn't load this piece for editing.");
} // namespace editor_texts

class KnifeEditorController final {
public:
    // `id` none: a new item.
    KnifeEditorController(ProviderContainer& container, std::optional<QString> id);

    [[nodiscard]] const std::optional<QString>& id() const { return m_id; }
    [[nodiscard]] bool editing() const { return m_id.has_value(); }
    [[nodiscard]] KnifeEditorState& state() { return m_state; }
    [[nodiscard]] const KnifeEditorState& state() const { return m_state; }

    // The write map of a save at this moment.
    [[nodiscard]] Json writeMap() const;

    // Validates (the form's required fields, then a sale's date), writes (insert or guarded update,
    // queued while offline), then online asks for its spec votes and the cover permission; a changed
    // row goes to review. Completes when all is over.
    QCoro::Task<void> save(KnifeEditorSaveView view);

private:
    QCoro::Task<void> keepConflictForReview(KnifeEditorSaveView view, Json map);
    [[nodiscard]] QString nowText() const;

    ProviderContainer& m_container;
    std::optional<QString> m_id;
    KnifeEditorState m_state;
};

} // namespace dadav
