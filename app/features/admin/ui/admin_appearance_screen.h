// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace dadav {

class ProviderContainer;

// "Appearance" ("/admin/appearance"): the seasonal theme, shown to every viewer and changed only by
// one whose last loaded profile has the admin role (a reload keeps that role meanwhile). The theme is
// asked for only while that role is "admin".
class AdminAppearanceScreen final : public QWidget {
public:
    explicit AdminAppearanceScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The seasons offered, in order.
    [[nodiscard]] static const QStringList& seasons();

private:
    [[nodiscard]] bool isAdmin() const;
    void render();
    void choose(const QString& season, const std::optional<QString>& current);

    ProviderContainer& m_container;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
    bool m_busy = false;
    bool m_watchingTheme = false;
};

} // namespace dadav
