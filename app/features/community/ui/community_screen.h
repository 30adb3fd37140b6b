// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace dadav {

class GlassPanel;
class ProviderContainer;

// One tile of the hub: where it leads and how it looks.
struct CommunityTile {
    QString title;
    QString subtitle;
    QString route;
    Icon icon = Icon::ChevronRight;
    QColor accent;
};

struct CommunitySection {
    QString title;
    std::vector<CommunityTile> tiles;
};

// The hub's fixed menu, in the order shown: "Community" (14 tiles), then "On Air" (5).
[[nodiscard]] const std::vector<CommunitySection>& communitySections();
// The one tile whose panel is bordered in its accent: the Rizaz Aviv.
[[nodiscard]] bool communityTileSingledOut(const CommunityTile& tile);

// "Community": the tiles that lead to the community features and the On Air tools. A tap pushes the
// tile's route over the hub. It fills the slots "community.appBarAction" (the bell) and
// "community.floatingButton". Keys: "communityScreen", "communityList", "communitySection-<title>",
// "communityTile-<route>".
class CommunityScreen final : public QWidget {
    Q_OBJECT
public:
    explicit CommunityScreen(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void go(const QString& route);
    void placeFab();

    ProviderContainer& m_container;
    QWidget* m_fabs = nullptr;
};

} // namespace dadav
