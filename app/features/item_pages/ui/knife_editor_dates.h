// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's "Date acquired" and "Date sold" fields, its availability block and its hand-off
// to a wishlist.

#include "core/async/clock.h"
#include "features/item_pages/knife_editor_state.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace dadav {

class Haptics;
class ProviderContainer;

enum class EditorDateKind { Acquired, Sold };

// A stored date text read as a day: an ISO 8601 date or timestamp; none when it does not parse.
[[nodiscard]] std::optional<QDateTime> editorStoredDate(const std::optional<QString>& text);

// A tappable field over one date of the state, opening a date picker bounded by the other date
// and today. Keys: `key` (the field), `key` + "Clear" (acquired only), the picker
// "editorDatePicker" with "editorDatePickerOk" and "editorDatePickerCancel".
class EditorDateField final : public QWidget {
    Q_OBJECT
public:
    // Opens the picker (first, initial, last day) and answers the day chosen, or none.
    using Picker = std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, QDate first,
                                                                   QDate initial, QDate last)>;

    EditorDateField(QString key, QString label, KnifeEditorState& state, EditorDateKind kind,
                    std::shared_ptr<Haptics> haptics, Clock& clock = Clock::system(), Picker picker = {},
                    QWidget* parent = nullptr);

    QCoro::Task<void> pick();

private:
    void render();
    std::optional<QString>& date() const;

    QString m_key;
    KnifeEditorState& m_state;
    EditorDateKind m_kind;
    std::shared_ptr<Haptics> m_haptics;
    Clock& m_clock;
    Picker m_picker;
    QPushButton* m_field = nullptr;
    QToolButton* m_clear = nullptr;
};

// "AVAILABILITY": the form's listing summarised, and "Sell / List" opening the listing sheet for a
// saved item. Keys: "editorAvailability" (the block), "editorAvailabilitySummary",
// "editorAvailabilitySaveFirst", "editorSellList".
class EditorAvailabilityBlock final : public QWidget {
    Q_OBJECT
public:
    EditorAvailabilityBlock(ProviderContainer& container, KnifeEditorState& state, bool editing,
                            bool profilePublic, QWidget* parent = nullptr);

private:
    ProviderContainer& m_container;
    KnifeEditorState& m_state;
    bool m_profilePublic = false;
};

// "Add to wishlist instead": the form as a wanted item of one of the member's wishlists (a first
// one named "Wishlist" is made when there is none), opened at "/wishlist/new?list=<id>" with the
// draft as the route's extra. Keys of the choice sheet: "editorWishlistSheet", rows
// "editorWishlist-<id>".
// `go` replaces the location (the window's router when empty).
QCoro::Task<void> addEditorItemToWishlist(QWidget* context, ProviderContainer& container,
                                          KnifeEditorState& state,
                                          std::function<void(QString location, QVariant extra)> go = {});

} // namespace dadav
