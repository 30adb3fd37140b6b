// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/reduce_motion.h"

#include "core/platform/portal_reduce_motion.h"
#include "core/state/provider_container.h"
#include "testing/fake_reduce_motion.h"
#include "testing/private_bus.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace dadav {
namespace {

QVariant wrapped(const QVariant& value) {
    return QVariant::fromValue(QDBusVariant(value));
}

TEST(PortalFlagTest, OpensEveryVariantLayerAndAcceptsOnlyAFlag) {
    struct Case {
        const char* name;
        QVariant value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"bare", QVariant(false), false},
        {"as the change signal sends it", wrapped(QVariant(true)), true},
        {"as Read answers it", wrapped(wrapped(QVariant(false))), false},
        {"a text", wrapped(QVariant(QStringLiteral("false"))), std::nullopt},
        {"a number", wrapped(QVariant(0)), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portalFlag(c.value), c.expected);
    }
}

// Sets the override for the test's length.
class ReduceMotionOverride {
public:
    explicit ReduceMotionOverride(const char* value) {
        if (value)
            qputenv("DADAV_REDUCE_MOTION", value);
        else
            qunsetenv("DADAV_REDUCE_MOTION");
    }
    ~ReduceMotionOverride() {
        if (m_before.isNull())
            qunsetenv("DADAV_REDUCE_MOTION");
        else
            qputenv("DADAV_REDUCE_MOTION", m_before);
    }
    ReduceMotionOverride(const ReduceMotionOverride&) = delete;
    ReduceMotionOverride& operator=(const ReduceMotionOverride&) = delete;

private:
    QByteArray m_before = qgetenv("DADAV_REDUCE_MOTION");
};

TEST(ReduceMotionTest, TheEnvironmentOverridesTheDesktopWithOneAndZeroOnly) {
    {
        ReduceMotionOverride env("1");
        EXPECT_EQ(reduceMotionOverride(), true);
        EXPECT_TRUE(makeReduceMotion()->disableAnimations());
    }
    {
        ReduceMotionOverride env("0");
        EXPECT_EQ(reduceMotionOverride(), false);
        EXPECT_FALSE(makeReduceMotion()->disableAnimations());
    }
    for (const char* other : {"yes", "", static_cast<const char*>(nullptr)}) {
        ReduceMotionOverride env(other);
        EXPECT_EQ(reduceMotionOverride(), std::nullopt);
    }
}

TEST(ReduceMotionTest, TheProviderFollowsTheService) {
    auto service = std::make_shared<test::FakeReduceMotion>();
    ProviderContainer container(
        {overrideWithValue(reduceMotionProvider, std::shared_ptr<ReduceMotion>(service))});
    std::vector<bool> heard;
    auto listener = container.listen(disableAnimationsProvider,
                                     [&](const auto&, bool disable) { heard.push_back(disable); });
    EXPECT_FALSE(container.read(disableAnimationsProvider));
    service->set(true);
    test::drainEvents();
    EXPECT_EQ(heard, std::vector<bool>{true});
    service->set(false);
    EXPECT_FALSE(container.read(disableAnimationsProvider));
    test::drainEvents();
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// The settings portal on a private bus: Read answers the desktop's "enable-animations" (or an error
// for any other setting), and `change` plays the signal the portal sends when the member flips it.
class FakePortalObject final : public QDBusVirtualObject {
public:
    explicit FakePortalObject(bool enableAnimations)
        : m_enable(enableAnimations) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kPortalSettingsInterface) || message.member() != u"Read")
            return false;
        ++reads;
        const QVariantList args = message.arguments();
        if (args.size() != 2 || args[0] != kDesktopInterfaceNamespace || args[1] != kEnableAnimationsKey) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("no such setting")));
            return true;
        }
        // Read answers a variant that holds the value's variant.
        connection.send(message.createReply(wrapped(wrapped(QVariant(m_enable)))));
        return true;
    }

    int reads = 0;

private:
    bool m_enable = true;
};

void changeSetting(QDBusConnection& bus, const QString& key, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, QLatin1String(kPortalSettingsInterface),
                                                     QStringLiteral("SettingChanged"));
    signal << kDesktopInterfaceNamespace << key << wrapped(value);
    ASSERT_TRUE(bus.send(signal));
}

TEST(PortalReduceMotionTest, ReadsTheDesktopSettingAndFollowsItsChanges) {
    test::PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection portalSide = bus.connect(QStringLiteral("portal"));
    FakePortalObject portal(false);
    ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(kPortalService));

    PortalReduceMotion motion(bus.connect(QStringLiteral("app")));
    // Animations stay on until the portal has answered.
    EXPECT_FALSE(motion.disableAnimations());
    ASSERT_TRUE(
        test::processEventsUntil([&] { return motion.disableAnimations(); }, std::chrono::seconds(5)));
    EXPECT_EQ(portal.reads, 1);

    int changes = 0;
    QObject::connect(&motion, &ReduceMotion::disableAnimationsChanged, &motion, [&] { ++changes; });
    // Another setting, or a value that is no flag, changes nothing.
    changeSetting(portalSide, QStringLiteral("clock-format"), QVariant(true));
    changeSetting(portalSide, kEnableAnimationsKey, QVariant(QStringLiteral("true")));
    changeSetting(portalSide, kEnableAnimationsKey, QVariant(true));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return !motion.disableAnimations(); }, std::chrono::seconds(5)));
    EXPECT_EQ(changes, 1);
}

TEST(PortalReduceMotionTest, NoBusMeansAnimationsStayOn) {
    const PortalReduceMotion motion{QDBusConnection(QStringLiteral("dadav-no-such-bus"))};
    EXPECT_FALSE(motion.disableAnimations());
}

} // namespace
} // namespace dadav
