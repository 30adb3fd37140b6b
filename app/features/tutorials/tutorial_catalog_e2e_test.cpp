// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue from the running local backend's site, through the provider as a screen reads it.
#include "features/tutorials/tutorial_providers.h"

#include "core/state/provider_container.h"
#include "testing/run_task.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(TutorialCatalogE2e, TheSiteCatalogueLoadsAndValidates) {
    const QString site = qEnvironmentVariable("DADAV_SITE_URL");
    if (site.isEmpty())
        GTEST_FAIL() << "DADAV_SITE_URL is not set: start the local backend (scripts/devstack up) and source "
                        ".devstack/env";
    ProviderContainer container({overrideWithValue(tutorialSiteProvider, QUrl(site))});
    const TutorialCatalog catalog = test::runTask(test::awaited(container.future(tutorialCatalogProvider)));
    EXPECT_EQ(catalog.videos().size(), 5u);
    EXPECT_TRUE(catalog.artwork().startsWith(u"/tutorials/"_s));
    EXPECT_EQ(catalog.filter(u"label"_s, u"iphone"_s, u"all"_s).size(), 1u);
}

} // namespace
} // namespace dadav
