// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor without widgets: what the form holds, how an item or a draft fills it, and the
// write map a save sends. Pure steps over plain values, so that tests need no window.

#include "core/json/json.h"
#include "data/knife.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace dadav {

// The form's values. Text fields live in `texts` under their field keys ("brand", "blade_len",
// "spec_" + a spec key, ...); a key that was never asked for reads as empty text.
struct KnifeEditorState {
    QMap<QString, QString> texts;
    QString category = QStringLiteral("knife");
    std::optional<QString> steel; // a steel key or a custom steel text
    std::optional<QString> bladeShape;
    std::optional<QString> grind;
    std::optional<QString> lock;
    std::optional<QString> opener; // keys joined by ", "
    std::optional<QString> bearings;
    std::optional<QString> condition;
    std::optional<QString> subVaultId;
    std::optional<QString> valueSource;
    std::optional<double> loadedValue;
    std::optional<QString> coverUrl;
    bool coverConsent = false;
    std::optional<QString> receiptPath;
    std::optional<QString> sourceUrl;
    std::optional<double> retailPrice;
    bool hasBox = false;
    std::optional<QString> boxCondition;
    bool favorite = false;
    bool excludeFromLeaderboard = false;
    bool busy = false;
    bool hydrated = false;
    std::optional<Knife> base;
    Json specValues = Json::object();
    std::optional<QString> acquiredDate;
    bool sold = false;
    std::optional<QString> soldAt;
    std::optional<QString> forSaleAt;
    std::optional<QString> askKind;
    std::optional<QString> askCurrency;
    std::optional<QString> askNote;
    std::optional<double> askPrice;

    [[nodiscard]] QString text(const QString& key) const { return texts.value(key); }
    [[nodiscard]] bool isKnife() const { return category == QStringLiteral("knife"); }
};

// The shortest decimal text of a stored amount, a whole amount keeping ".0" (120 gives "120.0");
// empty for none.
[[nodiscard]] QString editorDecimalText(std::optional<double> value);
// The trimmed text read as a decimal; none when empty or not a number.
[[nodiscard]] std::optional<double> editorDecimal(const QString& text);

// A draft's value under `key` in its text form; none when absent or null.
[[nodiscard]] std::optional<QString> editorDraftText(const Json& draft, const char* key);
// The key of the steel that `text` names, else the text itself.
[[nodiscard]] std::optional<QString> editorSteelKeyOrText(const std::optional<QString>& text);

// Fills the state from a loaded item (nothing when it is already filled); the item becomes `base`.
void hydrateKnifeEditor(KnifeEditorState& state, const Knife& item);
// Fills the state of a new item from a draft map (nothing when it is already filled).
void hydrateKnifeEditorDraft(KnifeEditorState& state, const Json& draft);
// The spec values become a copy of `specs`; every non-toggle spec field of every category gets its
// text ("spec_" + key).
void hydrateKnifeEditorSpecs(KnifeEditorState& state, const Json& specs);

// The specs map a save writes: known keys with a value kept, then the current category's fields
// from the form. An emptied text, number or combobox field of the current category removes its key.
[[nodiscard]] Json cleanedEditorSpecs(const KnifeEditorState& state);

// The row map of one save, in the backend's column order of the form. `now` stamps a changed value;
// `backendBase` is the backend client's address, which decides whether the cover may be offered.
[[nodiscard]] Json knifeEditorWriteMap(const KnifeEditorState& state, const QString& now,
                                       const QUrl& backendBase);

// The blank item a new piece's write map is applied to.
[[nodiscard]] Knife blankEditorBase(const KnifeEditorState& state, const Json& writeMap);

// A typed enumerated value as a key: trimmed, lower-cased, runs outside a-z and 0-9 as one "_",
// no "_" at either end ("Front Flipper!" gives "front_flipper").
[[nodiscard]] QString slugifyEditorValue(const QString& text);
// The options of an enumerated combo: the keys, plus the current value when it is new, sorted by
// their shown texts.
[[nodiscard]] QStringList enumComboOptions(const QStringList& keys, const std::optional<QString>& current);
// The options of a spec combobox: the field's options plus the typed text when new, sorted
// case-insensitively.
[[nodiscard]] QStringList specComboOptions(const QStringList& options, const QString& typed);

// The stored keys of the editor's choice lists, in list order.
namespace editor_choices {
[[nodiscard]] const QStringList& bladeShapes();
[[nodiscard]] const QStringList& grinds();
[[nodiscard]] const QStringList& locks();
[[nodiscard]] const QStringList& openers();
[[nodiscard]] const QStringList& bearings();
[[nodiscard]] const QStringList& conditions();
[[nodiscard]] const QStringList& boxConditions();
[[nodiscard]] const QStringList& pocketClips();
[[nodiscard]] const QStringList& clipMaterials();
} // namespace editor_choices

} // namespace dadav
