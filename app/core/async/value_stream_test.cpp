// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/value_stream.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

// These tests pin down a stream that keeps its latest value or error and hands it to whoever
// subscribes next. A ValueStreamSource publishes, its stream() hands out subscriptions, and a
// subscription lasts as long as its handle is held and not closed. The later tests cover changes
// made from inside a callback, then streams built on a Qt signal or on another stream, which must
// let go of their origin once dropped.
TEST(ValueStream, ANewSubscriberFirstGetsTheLatestValueThenEveryLaterOne) {
    ValueStreamSource<int> source;
    std::vector<int> early;
    auto first = source.stream().subscribe([&](const int& v) { early.push_back(v); });
    EXPECT_TRUE(early.empty()); // nothing published yet
    source.add(1);
    source.add(2);
    std::vector<int> late;
    auto second = source.stream().subscribe([&](const int& v) { late.push_back(v); });
    source.add(3);
    EXPECT_EQ(early, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(late, (std::vector<int>{2, 3}));

    second.close();
    EXPECT_FALSE(second.isActive());
    source.add(4);
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
    EXPECT_EQ(source.latest(), 4);
}

TEST(ValueStream, ANewSubscriberGetsTheLatestErrorUntilAValueReplacesIt) {
    ValueStreamSource<int> source;
    source.add(1);
    source.addError(std::make_exception_ptr(std::runtime_error("offline")));
    int errors = 0;
    std::vector<int> values;
    auto subscription = source.stream().subscribe([&](const int& v) { values.push_back(v); },
                                                  [&](std::exception_ptr) { ++errors; });
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(values.empty()) << "the error replaced the value";
    EXPECT_FALSE(source.stream().latest().has_value());
    // The first subscription hears this 2 as it is published, and the one made next gets the same
    // 2 replayed. That makes two entries in `values`, while the replaced error is not replayed and
    // `errors` stays at 1.
    source.add(2);
    auto late = source.stream().subscribe([&](const int& v) { values.push_back(v); },
                                          [&](std::exception_ptr) { ++errors; });
    EXPECT_EQ(values, (std::vector<int>{2, 2}));
    EXPECT_EQ(errors, 1);
}

TEST(ValueStream, ASubscriptionClosedDuringAPublishIsNotCalledAgain) {
    ValueStreamSource<int> source;
    // Declared ahead of `first` because that callback captures it by reference. `first` subscribes
    // earlier and is called earlier, so it closes `second` before its turn in the same publish.
    ValueStream<int>::Subscription second;
    int secondCalls = 0;
    auto first = source.stream().subscribe([&](const int&) { second.close(); });
    second = source.stream().subscribe([&](const int&) { ++secondCalls; });
    source.add(7);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(source.stream().subscriberCount(), 1U);
    // Assigning an empty handle over a live one must end the subscription just as close() does.
    first = {};
    EXPECT_EQ(source.stream().subscriberCount(), 0U);
}

TEST(ValueStream, ASubscriberMayDestroyTheSourceItIsCalledFrom) {
    auto source = std::make_unique<ValueStreamSource<int>>();
    std::vector<int> heard;
    // The callback destroys the source while its add() is still running, so delivery to `after`
    // must not depend on the source object being alive.
    auto closer = source->stream().subscribe([&](const int&) { source.reset(); });
    auto after = source->stream().subscribe([&](const int& v) { heard.push_back(v); });
    source->add(5);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(heard, std::vector<int>{5}) << "the publish ends for everyone who was listening";
    EXPECT_FALSE(after.isActive());
}

TEST(ValueStream, FollowsAQtSignalWhileHeld) {
    auto sender = std::make_unique<QObject>();
    std::vector<QString> seen;
    {
        const auto stream =
            streamFromSignal<QString>(sender.get(), &QObject::objectNameChanged, QStringLiteral("start"));
        // Subscribing delivers the seed "start" at once, before the signal has fired.
        auto subscription = stream.subscribe([&](const QString& v) { seen.push_back(v); });
        sender->setObjectName(QStringLiteral("next"));
    }
    // Stream and subscription are gone: the connection is too.
    sender->setObjectName(QStringLiteral("unseen"));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("start"), QStringLiteral("next")}));
}

TEST(ValueStream, AMappedStreamFollowsItsSourceWhileHeldAndPassesErrorsOn) {
    ValueStreamSource<int> source;
    source.add(1);
    std::vector<QString> seen;
    int errors = 0;
    {
        const auto mapped = mapStream(source.stream(), [](const int& v) { return QString::number(v * 10); });
        // Replaces the mapped "10" before anyone listens, so the subscriber starts at "20".
        source.add(2);
        // A late subscriber gets the latest mapped value first, as from the source itself.
        auto subscription = mapped.subscribe([&](const QString& v) { seen.push_back(v); },
                                             [&](std::exception_ptr) { ++errors; });
        source.addError(std::make_exception_ptr(std::runtime_error("down")));
        // An error does not end the mapped stream: this 3 still arrives, as "30".
        source.add(3);
        // The one subscriber counted here is the mapped stream itself; its own listener does not
        // show on the source.
        EXPECT_EQ(source.stream().subscriberCount(), 1U);
    }
    // The mapped stream is gone, and with it its subscription on the source.
    EXPECT_EQ(source.stream().subscriberCount(), 0U);
    source.add(4);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("20"), QStringLiteral("30")}));
    EXPECT_EQ(errors, 1);
}

} // namespace
} // namespace dadav
