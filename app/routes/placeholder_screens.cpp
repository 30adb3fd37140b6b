// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/placeholder_screens.h"

namespace dadav {

// By the folder that will build them; the admin console's are its sections.
const std::vector<UnbuiltScreen> kPlaceholderScreens{
    {QStringLiteral("LeaderboardScreen"), QStringLiteral("features/leaderboard: leaderboards")},
    {QStringLiteral("BestInShowScreen"), QStringLiteral("features/best_in_show: best in show")},
    {QStringLiteral("TierStudioScreen"), QStringLiteral("features/live: the tier-list studio")},
    {QStringLiteral("CarryStudioScreen"), QStringLiteral("features/live: the carry-wall studio")},
    {QStringLiteral("VersusStudioScreen"), QStringLiteral("features/live: the this-or-that studio")},
    {QStringLiteral("DesktopOnAirScreen"), QStringLiteral("desktop: the on-air web workspace")},
    {QStringLiteral("DesktopCadScreen"), QStringLiteral("desktop: the sketch-to-CAD web workspace")},
    {QStringLiteral("CreatorsScreen"), QStringLiteral("features/creators: the creators' video feed")},
    {QStringLiteral("GiveawayClaimScreen"), QStringLiteral("features/giveaways: claiming a prize")},
    {QStringLiteral("HostGiveawayScreen"), QStringLiteral("features/giveaways: hosting a giveaway")},
    {QStringLiteral("CreatorGiveawayDetailScreen"),
     QStringLiteral("features/giveaways: one creator giveaway")},
    {QStringLiteral("FightsScreen"), QStringLiteral("features/fights: face-offs")},
    {QStringLiteral("NewFightScreen"), QStringLiteral("features/fights: starting a face-off")},
    {QStringLiteral("FightsArchiveScreen"), QStringLiteral("features/fights: past face-offs")},
    {QStringLiteral("FightDetailScreen"), QStringLiteral("features/fights: one face-off")},
    {QStringLiteral("ChannelVerificationScreen"),
     QStringLiteral("features/creators: verifying a channel by code")},
};

} // namespace dadav
