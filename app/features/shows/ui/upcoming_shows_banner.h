// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace dadav {

class ProviderContainer;
class UpcomingShowsBannerController;

// The reminder of the next knife show with exhibitors, placed on the vault screen below the valuation
// banner; no height while there is nothing to show. `go` is where its taps lead (the vault routes
// them). Keys: "upcomingShowsBanner", "upcomingShowsBannerOpen" (with "upcomingShowsBannerName" and
// "upcomingShowsBannerLine"), "upcomingShowsBannerMore", "upcomingShowsBannerDismiss".
class UpcomingShowsBanner final : public QWidget {
    Q_OBJECT
public:
    UpcomingShowsBanner(ProviderContainer& container, std::function<void(const QString&)> go,
                        QWidget* parent = nullptr);

    [[nodiscard]] UpcomingShowsBannerController& controller() const { return *m_controller; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    std::function<void(const QString&)> m_go;
    UpcomingShowsBannerController* m_controller = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_line = nullptr;
    QPushButton* m_more = nullptr;
    QToolButton* m_dismiss = nullptr;
    QString m_showId;
};

} // namespace dadav
