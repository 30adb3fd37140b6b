// SPDX-License-Identifier: GPL-3.0-or-later
// Every feature's route list, one line each (app/features/README.md: adding a screen).
#include "routes/app_routes.h"

#include "features/admin/business/ui/admin_business_routes.h"
#include "features/admin/giveaways/ui/admin_giveaways_routes.h"
#include "features/admin/newsletter/ui/admin_newsletter_routes.h"
#include "features/admin/ui/admin_routes.h"
#include "features/admin/users/ui/admin_users_routes.h"
#include "features/auth/ui/auth_routes.h"
#include "features/catalog/ui/catalog_routes.h"
#include "features/collection_screen/ui/collection_screen_routes.h"
#include "features/community/ui/community_routes.h"
#include "features/community/ui/people_screen_routes.h"
#include "features/compare/ui/compare_routes.h"
#include "features/creators/ui/creators_routes.h"
#include "features/curator/ui/curator_routes.h"
#include "features/giveaways/ui/giveaways_routes.h"
#include "features/identify/ui/identify_routes.h"
#include "features/import/ui/import_routes.h"
#include "features/inbox/ui/inbox_routes.h"
#include "features/intake/ui/intake_routes.h"
#include "features/inventory_labels/ui/inventory_labels_routes.h"
#include "features/item_pages/ui/item_pages_routes.h"
#include "features/loans/ui/loans_routes.h"
#include "features/maintenance/ui/maintenance_routes.h"
#include "features/market/ui/market_routes.h"
#include "features/messages/ui/messages_routes.h"
#include "features/notifications/ui/notifications_routes.h"
#include "features/profile/ui/profile_routes.h"
#include "features/reports/ui/reports_routes.h"
#include "features/selling/ui/selling_routes.h"
#include "features/shows/ui/shows_routes.h"
#include "features/social/ui/social_routes.h"
#include "features/trading/ui/trading_routes.h"
#include "features/tutorials/ui/tutorials_routes.h"
#include "features/vazez/ui/vazez_routes.h"
#include "features/wishlist/ui/wishlist_routes.h"
#include "shell/lock/lock_routes.h"

namespace dadav {

// Supplies the functions through which the features contribute to the app, each giving both placed
// routes and screen slot fills. appRouteTable calls every entry with the real inputs and takes the
// routes; appScreenSlotsOverride calls them again with default inputs and takes the fills. A
// feature left out therefore loses both. Order counts where routes land side by side at the top or
// in a branch, as joinRoutes appends them in turn, apart from a branch's home, which goes first.
// It does not matter for parents and children: a child may come from an earlier list than its
// parent.
const std::vector<FeatureRouteList>& appFeatureRouteLists() {
    // One list a line, so that a feature's list is one line of this file (clang-format would pack them).
    // clang-format off
    static const std::vector<FeatureRouteList> lists{
        &authRoutes,
        &profileRoutes,
        &itemPagesRoutes,
        &collectionScreenRoutes,
        &intakeRoutes,
        &reportsRoutes,
        &importRoutes,
        &inventoryLabelsRoutes,
        &maintenanceRoutes,
        &curatorRoutes,
        &notificationsRoutes,
        &adminRoutes,
        &adminGiveawaysRoutes,
        &adminNewsletterRoutes,
        &adminBusinessRoutes,
        &inboxRoutes,
        &wishlistRoutes,
        &vazezRoutes,
        &showsRoutes,
        &sellingRoutes,
        &loansRoutes,
        &catalogRoutes,
        &adminUsersRoutes,
        &marketRoutes,
        &identifyRoutes,
        &tradingRoutes,
        &messagesRoutes,
        &compareRoutes,
        &socialRoutes,
        &communityRoutes,
        &peopleScreenRoutes,
        &creatorsRoutes,
        &giveawaysRoutes,
        &tutorialsRoutes,
        &lockRoutes,
    };
    // clang-format on
    return lists;
}

} // namespace dadav
