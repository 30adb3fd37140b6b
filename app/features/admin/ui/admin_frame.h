// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLayout;
class QPushButton;
class QStackedLayout;

namespace dadav {

class ProviderContainer;

// The alert red of staff screens' failures and danger figures.
inline constexpr QRgb kAdminAlertRed = 0xFF5252;
inline constexpr QRgb kAdminAmber = 0xFFAB00;
// The widest a staff list's column grows.
inline constexpr int kAdminListMaxWidth = 880;

// Empties `layout`: its widgets are hidden at once and deleted on a later turn.
void adminClearLayout(QLayout& layout);

// The standard placeholder while a list has nothing to show yet: a centred busy bar.
[[nodiscard]] QWidget* adminLoadingSpinner(QWidget* parent);
// A failed list: the failure's text, centred, in the alert red.
[[nodiscard]] QLabel* adminFailureLine(const QString& text, QWidget* parent);
// The partial-totals warning for a report's `scope`, or none (taking no space) when it is complete.
[[nodiscard]] QLabel* adminScope(const Json& scope, QWidget* parent);

// The body of a staff page by the current admin role: a spinner while the profile loads or
// reloads, "Admin access required" without the role, and the content, built afresh each time the
// role comes (back), only with it. The content is never built, and so watches nothing, without it.
class AdminAccessGate final : public QWidget {
public:
    using Content = std::function<QWidget*(QWidget* parent)>;
    AdminAccessGate(ProviderContainer& container, Content content, QWidget* parent = nullptr);

    // The content while it is shown.
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    void render(int access);

    Content m_build;
    QStackedLayout* m_stack = nullptr;
    QPointer<QWidget> m_content;
    int m_shown = -1;
};

// A staff page: the frosted title bar with `title` (and `actions` at its right) in every state,
// the body behind the access gate.
class AdminPage final : public QWidget {
public:
    AdminPage(ProviderContainer& container, const QString& title, AdminAccessGate::Content content,
              QWidget* parent = nullptr, QList<QWidget*> actions = {});
    [[nodiscard]] AdminAccessGate& gate() const { return *m_gate; }

private:
    AdminAccessGate* m_gate = nullptr;
};

// The page control of a paged report: "Previous", "Page <page> · <total> total", "Next".
class AdminPager final : public QWidget {
public:
    AdminPager(const Json& data, std::function<void(std::int64_t page)> onPage, QWidget* parent = nullptr);
};

} // namespace dadav
