// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/in_sight.h"

#include "testing/widget_test.h"

#include <QStackedWidget>

namespace dadav {
namespace {

class InSightTest : public test::WidgetTest {};

// A page behind another in a stack, as the router keeps it: its content hears it go and come back,
// and a wait for it ends when it is back, or when the watch goes with the page.
TEST_F(InSightTest, FollowsItsPageInTheStackAndEndsEveryWait) {
    auto& stack = showFilling([](QWidget* parent) {
        auto* pages = new QStackedWidget(parent);
        pages->addWidget(new QWidget(pages));
        pages->addWidget(new QWidget(pages));
        return pages;
    });
    auto* content = new QWidget(stack.widget(0));
    content->show();
    auto* sight = new InSight(*content);
    std::vector<bool> heard;
    QObject::connect(sight, &InSight::changed, [&](bool inSight) { heard.push_back(inSight); });
    EXPECT_TRUE(sight->inSight());
    EXPECT_TRUE(sight->whenInSight().isReady());

    stack.setCurrentIndex(1);
    EXPECT_FALSE(sight->inSight());
    const SharedFuture<void> back = sight->whenInSight();
    EXPECT_FALSE(back.isReady());
    stack.setCurrentIndex(0);
    EXPECT_TRUE(back.isReady());
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));

    stack.setCurrentIndex(1);
    const SharedFuture<void> never = sight->whenInSight();
    delete stack.widget(0);
    EXPECT_TRUE(never.isReady()) << "an owner awaiting it resumes and finds itself gone";
}

} // namespace
} // namespace dadav
