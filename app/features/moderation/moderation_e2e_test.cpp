// SPDX-License-Identifier: GPL-3.0-or-later
// Reports and blocks against the running local backend: a report is filed, a block and an unblock
// round trip through the block list, and another member's list is not touched.
#include "features/moderation/moderation_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::awaited;
using test::runTask;

class ModerationE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        ann = members.signIn("ann");
        bob = members.signIn("bob");
        annWindow = windowFor(ann);
        bobWindow = windowFor(bob);
    }

    [[nodiscard]] std::unique_ptr<ProviderContainer> windowFor(const std::shared_ptr<BackendClient>& client) {
        return test::devstackWindow(client, dir).container();
    }

    [[nodiscard]] static QString idOf(BackendClient& client) { return client.auth().currentUser()->id; }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> ann;
    std::shared_ptr<BackendClient> bob;
    std::unique_ptr<ProviderContainer> annWindow;
    std::unique_ptr<ProviderContainer> bobWindow;
};

TEST_F(ModerationE2eTest, ReportBlockAndUnblockRoundTrip) {
    ModerationRepository& repository = *annWindow->read(moderationRepositoryProvider);
    const QString bobId = idOf(*bob);
    runTask(repository.report(u"profile"_s, bobId, u"spam"_s, u"Duplicate show \u2014 twice"_s));
    runTask(repository.report(u"show"_s, u"show-1"_s, u"other"_s, std::nullopt));
    EXPECT_THROW(runTask(repository.report(u"planet"_s, bobId, u"spam"_s, std::nullopt)), ApiException);

    EXPECT_TRUE(runTask(awaited(annWindow->future(blockedUserIdsProvider))).isEmpty());
    runTask(repository.block(bobId));
    runTask(repository.block(bobId)); // twice is still one block
    annWindow->invalidate(blockedUserIdsProvider);
    EXPECT_EQ(runTask(awaited(annWindow->future(blockedUserIdsProvider))), QSet<QString>{bobId});
    EXPECT_TRUE(runTask(bobWindow->read(moderationRepositoryProvider)->blockedIds()).isEmpty())
        << "a block list is its owner's";

    runTask(repository.unblock(bobId));
    EXPECT_TRUE(runTask(repository.blockedIds()).isEmpty());

    try {
        runTask(repository.block(idOf(*ann)));
        FAIL() << "blocked oneself";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.error(), u"cannot_block_self"_s);
    }
}

TEST_F(ModerationE2eTest, OnlyAnotherMembersApprovedPhotoMayBeReported) {
    const QString approved = u"https://cdn.example/e2e/"_s + idOf(*ann) + u"/approved.jpg"_s;
    const QString pending = u"https://cdn.example/e2e/"_s + idOf(*ann) + u"/pending.jpg"_s;
    test::DevstackMembers::runAsSuperuser(
        "insert into public.product_images (contributor_id, image_url, status) values "
        "($1::uuid, $2, 'approved'), ($1::uuid, $3, 'pending')",
        {idOf(*ann).toUtf8(), approved.toUtf8(), pending.toUtf8()});

    const std::optional<QString> id =
        runTask(awaited(bobWindow->future(reportablePooledImageProvider(approved))));
    ASSERT_TRUE(id.has_value());
    runTask(bobWindow->read(moderationRepositoryProvider)
                ->report(u"product_image"_s, *id, u"sexual"_s, std::nullopt));
    EXPECT_EQ(runTask(awaited(annWindow->future(reportablePooledImageProvider(approved)))), std::nullopt)
        << "one's own photo";
    EXPECT_EQ(runTask(awaited(bobWindow->future(reportablePooledImageProvider(pending)))), std::nullopt);
    EXPECT_EQ(
        runTask(awaited(bobWindow->future(reportablePooledImageProvider(u"https://cdn.example/none.jpg"_s)))),
        std::nullopt);
}

} // namespace
} // namespace dadav
