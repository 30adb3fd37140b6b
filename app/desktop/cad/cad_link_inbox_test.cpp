// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_link_inbox.h"

#include "core/errors/errors.h"
#include "testing/manual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;

const std::optional<QString> kNone;
const QString kUser = QStringLiteral("user-1");
const QString kSession = QStringLiteral("session-1");

TEST(CadLinkInbox, OnlyTheLatestLinkWaitsForASignIn) {
    ManualClock clock;
    CadLinkInbox inbox(clock);
    QSignalSpy arrivals(&inbox, &CadLinkInbox::arrivals);
    inbox.push(QStringLiteral("a"), true, kNone, kNone);
    inbox.push(QStringLiteral("b"), true, kNone, kNone);
    EXPECT_EQ(arrivals.count(), 2);
    EXPECT_EQ(inbox.size(), 1u);
    // A bound push also drops the waiting one.
    inbox.push(QStringLiteral("c"), false, kUser, kSession);
    EXPECT_EQ(inbox.take(), QStringLiteral("c"));
    EXPECT_EQ(inbox.take(), std::nullopt);
}

TEST(CadLinkInbox, BoundLinksExpireAndAWaitingLinkStartsItsTimeAtSignIn) {
    ManualClock clock;
    CadLinkInbox inbox(clock);
    inbox.push(QStringLiteral("bound"), false, kUser, kSession);
    clock.advance(299s);
    ASSERT_TRUE(inbox.peek().has_value());
    clock.advance(2s);
    EXPECT_EQ(inbox.peek(), std::nullopt);

    inbox.push(QStringLiteral("waiting"), true, kNone, kNone);
    clock.advance(20min);
    inbox.reconcile(kUser, kSession);
    clock.advance(299s);
    const auto head = inbox.peek();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->first, QStringLiteral("waiting"));
    EXPECT_EQ(head->second->userId, kUser);
    EXPECT_TRUE(inbox.contains(head->second));
    clock.advance(2s);
    EXPECT_FALSE(inbox.contains(head->second));
}

TEST(CadLinkInbox, ReconcileDropsLinksOfOtherSessions) {
    ManualClock clock;
    CadLinkInbox inbox(clock);
    inbox.push(QStringLiteral("old"), false, kUser, kSession);
    inbox.reconcile(kUser, QStringLiteral("session-2"));
    EXPECT_EQ(inbox.size(), 0u);

    inbox.push(QStringLiteral("bound"), false, kUser, kSession);
    inbox.push(QStringLiteral("waiting"), true, kNone, kNone);
    inbox.reconcile(kNone, kNone);
    EXPECT_EQ(inbox.take(), QStringLiteral("waiting"));

    inbox.push(QStringLiteral("x"), false, kUser, kSession);
    const auto head = inbox.peek();
    inbox.consume(head->second);
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(CadLinkInbox, RefusesAHalfAccount) {
    CadLinkInbox inbox;
    EXPECT_THROW(inbox.push(QStringLiteral("a"), false, kUser, kNone), ArgumentError);
    EXPECT_THROW(inbox.push(QStringLiteral("a"), true, kUser, kSession), ArgumentError);
    EXPECT_THROW(inbox.reconcile(kNone, kSession), ArgumentError);
    try {
        inbox.push(QStringLiteral("a"), false, kNone, kSession);
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Invalid project-link session.");
    }
    EXPECT_EQ(inbox.size(), 0u);
}

} // namespace
} // namespace dadav
