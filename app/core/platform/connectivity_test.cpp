// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/connectivity_providers.h"

#include "core/platform/network_information_connectivity.h"
#include "testing/fake_connectivity.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using dadav::test::drainEvents;
using dadav::test::FakeConnectivity;

namespace dadav {
namespace {

const QString kWifi = QStringLiteral("wifi");
const QString kNone = QStringLiteral("none");

class ConnectivityTest : public ::testing::Test {
protected:
    ConnectivityTest()
        : container({overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(fake))}) {}

    void follow() {
        results = container.listen(connectivityResultsProvider,
                                   [this](const auto&, const AsyncValue<QStringList>& next) {
                                       if (const auto* list = next.valueOrNull(); list && next.isData())
                                           heard.push_back(*list);
                                   });
        online = container.listen(isOnlineProvider, [](const auto&, bool) {});
    }
    [[nodiscard]] bool isOnline() { return container.read(isOnlineProvider); }

    std::shared_ptr<FakeConnectivity> fake = std::make_shared<FakeConnectivity>();
    ProviderContainer container;
    std::vector<QStringList> heard;
    ProviderListener results;
    ProviderListener online;
};

TEST(HasNetworkInterface, AnyKindButNoneCounts) {
    EXPECT_FALSE(hasNetworkInterface({}));
    EXPECT_FALSE(hasNetworkInterface({kNone}));
    EXPECT_FALSE(hasNetworkInterface({kNone, kNone}));
    EXPECT_TRUE(hasNetworkInterface({kNone, kWifi}));
    EXPECT_TRUE(hasNetworkInterface({QStringLiteral("ethernet")}));
}

TEST_F(ConnectivityTest, OnlineFollowsTheLatestListAndCountsAsOnlineUntilOneIsKnown) {
    struct Case {
        const char* name;
        std::optional<QStringList> firstCheck; // none: the check fails
        bool online;
    };
    for (const Case& c :
         {Case{"only none", QStringList{kNone}, false},
          Case{"none and wifi", QStringList{kNone, kWifi}, true}, Case{"empty list", QStringList{}, false},
          Case{"failed first check", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        auto fakeForCase = std::make_shared<FakeConnectivity>();
        if (c.firstCheck)
            fakeForCase->setResults(*c.firstCheck);
        else
            fakeForCase->setFailing(true);
        ProviderContainer own(
            {overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(fakeForCase))});
        auto keep = own.listen(isOnlineProvider, [](const auto&, bool) {});
        drainEvents();
        EXPECT_EQ(own.read(isOnlineProvider), c.online);
    }
}

TEST_F(ConnectivityTest, APendingCheckCountsAsOnlineAndAFailureAfterAListKeepsThatList) {
    fake->setHolding(true);
    follow();
    drainEvents();
    EXPECT_TRUE(isOnline());
    fake->answerPending({kNone});
    drainEvents();
    EXPECT_FALSE(isOnline());

    // A fresh check that fails leaves the list known before in place.
    container.invalidate(connectivityResultsProvider);
    drainEvents();
    fake->failPending();
    drainEvents();
    EXPECT_FALSE(isOnline());
    EXPECT_EQ(fake->checkCount(), 2);
}

TEST_F(ConnectivityTest, ChangesFollowTheFirstCheckAndEqualListsInARowAreReportedOnce) {
    fake->setResults({kWifi});
    follow();
    drainEvents();
    fake->report({kWifi});
    drainEvents();
    fake->report({kNone});
    drainEvents();
    EXPECT_FALSE(isOnline());
    fake->report({kNone});
    drainEvents();
    fake->report({kWifi});
    drainEvents();
    EXPECT_EQ(heard, (std::vector<QStringList>{{kWifi}, {kNone}, {kWifi}}));
    EXPECT_TRUE(isOnline());
    EXPECT_EQ(fake->checkCount(), 1);

    // Invalidating runs a fresh check.
    fake->setResults({kNone});
    container.invalidate(connectivityResultsProvider);
    drainEvents();
    EXPECT_EQ(fake->checkCount(), 2);
    EXPECT_FALSE(isOnline());
}

TEST_F(ConnectivityTest, AChangeReportedWhileTheFirstCheckRunsWinsOverItsLateAnswer) {
    fake->setHolding(true);
    follow();
    drainEvents();
    fake->report({kNone});
    drainEvents();
    fake->answerPending({kWifi});
    drainEvents();
    EXPECT_FALSE(isOnline());
    EXPECT_EQ(heard, (std::vector<QStringList>{{kNone}}));
}

TEST(ConnectivityKinds, ThePlatformsReadingsMapToKinds) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    struct Case {
        R reachability;
        M medium;
        std::optional<QStringList> kinds;
    };
    for (const Case& c :
         {Case{R::Unknown, M::WiFi, std::nullopt}, Case{R::Disconnected, M::WiFi, QStringList{kNone}},
          Case{R::Online, M::WiFi, QStringList{kWifi}},
          Case{R::Site, M::Ethernet, QStringList{QStringLiteral("ethernet")}},
          Case{R::Local, M::Cellular, QStringList{QStringLiteral("mobile")}},
          Case{R::Online, M::Bluetooth, QStringList{QStringLiteral("bluetooth")}},
          Case{R::Online, M::Unknown, QStringList{QStringLiteral("other")}}}) {
        EXPECT_EQ(connectivityKindsFor(c.reachability, c.medium), c.kinds);
    }
}

} // namespace
} // namespace dadav
