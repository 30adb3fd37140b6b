// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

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

// The row actions of a staff list with their feedback: a medium impact and `reload` after success;
// the error haptic and, while `screen` is shown, the failure's snack bar after a failure.
[[nodiscard]] AdminRowActions* adminRowActions(ProviderContainer& container, std::function<void()> reload,
                                               QWidget* screen, QObject* parent);

} // namespace dadav
