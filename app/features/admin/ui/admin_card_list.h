// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/errors/failure_text.h"
#include "core/state/async_value.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/page_parts.h"

#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class QHBoxLayout;
class QObject;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace dadav {

class AdminRowActions;
class ProviderContainer;

// A staff list of cards: a frameless scroll area named `key` over the ambient background, its column
// centred and at most kAdminListMaxWidth wide, and pull-to-refresh running `reload`.
struct AdminCardList {
    QScrollArea* scroll = nullptr;
    QWidget* host = nullptr;
    QVBoxLayout* column = nullptr;
};
[[nodiscard]] AdminCardList adminCardList(const QString& key, std::function<void()> reload, QWidget* parent);

// Fills a staff card list afresh from its provider's state: the failure's sentence, the spinner
// while loading, `emptyText` (key `emptyKey`) for no rows, or one card per row; then the stretch.
template <typename Row, typename MakeCard>
void fillAdminCards(QVBoxLayout& list, QWidget* host, const AsyncValue<std::vector<Row>>& state,
                    const QString& emptyText, const QString& emptyKey, MakeCard makeCard) {
    adminClearLayout(list);
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        list.addWidget(adminFailureLine(failureText(state.error()), host));
    } else if (!state.hasValue()) {
        list.addWidget(adminLoadingSpinner(host));
    } else if (state.value().empty()) {
        QLabel* none = mutedNote(emptyText, host, emptyKey);
        none->setAlignment(Qt::AlignCenter);
        list.addWidget(none);
    } else {
        for (const Row& row : state.value())
            list.addWidget(makeCard(row));
    }
    list.addStretch(1);
}

// The row actions of a staff list with their feedback: a medium impact and `reload` after success;
// the error haptic and, while `screen` is shown, the failure's snack bar after a failure.
[[nodiscard]] AdminRowActions* adminRowActions(ProviderContainer& container, std::function<void()> reload,
                                               QWidget* screen, QObject* parent);

// A headline figure: `value` large and bold (named `key`, read out as `label`), in `colour` when
// given, above `label` in small grey type.
[[nodiscard]] QWidget* adminStat(const QString& label, std::int64_t value, const QString& key,
                                 std::optional<QColor> colour, QWidget* parent);
// Figures spread evenly across a line.
[[nodiscard]] QHBoxLayout* adminStatLine(std::initializer_list<QWidget*> stats);
// The cyan headline card holding one line of figures, named `key`.
[[nodiscard]] QWidget*
adminStatsCard(const QString& key, const std::function<QHBoxLayout*(QWidget* card)>& line, QWidget* parent);
// A small rounded label: `text` upper-cased in the monospaced style, tinted with `colour` (a fill
// at 12 % and a border at 35 %).
[[nodiscard]] QLabel* adminBadge(const QString& text, const QColor& colour, const QString& key,
                                 QWidget* parent);

// A date line in the small grey monospaced style, named `key`.
[[nodiscard]] QLabel* adminDateLine(const QString& text, QWidget* parent, const QString& key);

} // namespace dadav
