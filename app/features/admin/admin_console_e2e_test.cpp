// SPDX-License-Identifier: GPL-3.0-or-later
// The console's review and list sections against the running local backend: a sponsor is created,
// edited and deleted; a support request is resolved and moves between the filters; a pending photo
// is approved and made primary; the season is set; an unconfirmed sign-up is listed and deleted;
// and a member who is not staff is refused every one of these paths.
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

class AdminConsoleE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {idOf(staff).toUtf8()});
        memberWindow = test::devstackWindow(member, dir).container();
        staffWindow = test::devstackWindow(staff, dir).container();
    }
    static QString idOf(const std::shared_ptr<BackendClient>& client) {
        return client->auth().currentUser()->id;
    }
    [[nodiscard]] AdminRepository& desk() const { return *staffWindow->read(adminRepositoryProvider); }
    static QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    test::DevstackMembers members;
    TempDir dir;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
    std::unique_ptr<ProviderContainer> memberWindow;
    std::unique_ptr<ProviderContainer> staffWindow;
};

TEST_F(AdminConsoleE2eTest, ASponsorIsCreatedEditedAndDeleted) {
    const std::string name = "Sponsor " + freshId().toStdString();
    runTask(desk().saveSponsor(Json{{"name", name},
                                    {"image_url", "https://i.test/s.png"},
                                    {"link_url", "https://s.test"},
                                    {"placement", "global"},
                                    {"active", true},
                                    {"weight", 1}}));
    const auto find = [&]() -> std::optional<AdminSponsor> {
        for (const AdminSponsor& s : runTask(desk().sponsors()))
            if (s.name() == QString::fromStdString(name))
                return s;
        return std::nullopt;
    };
    std::optional<AdminSponsor> saved = find();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->active());
    EXPECT_FALSE(saved->startsAt());
    runTask(desk().saveSponsor(Json{{"id", saved->id().toStdString()},
                                    {"name", name},
                                    {"image_url", "https://i.test/s.png"},
                                    {"link_url", "https://s.test"},
                                    {"placement", "detail"},
                                    {"active", false},
                                    {"weight", -3},
                                    {"starts_at", "2025-03-01"}}));
    saved = find();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->weight(), -3);
    EXPECT_EQ(saved->placement(), u"detail"_s);
    EXPECT_EQ(saved->startsAt(), u"2025-03-01"_s);
    EXPECT_FALSE(saved->active());
    runTask(desk().deleteSponsor(saved->id()));
    EXPECT_FALSE(find()) << "a deleted sponsor leaves the list";
}

TEST_F(AdminConsoleE2eTest, ASupportRequestIsResolvedAndMovesBetweenTheFilters) {
    const QString id = freshId();
    test::DevstackMembers::runAsSuperuser(
        "insert into public.support_requests (id, user_id, kind, subject, body) values ($1::uuid, $2::uuid, "
        "'bug', 'Crash', 'It closes.')",
        {id.toUtf8(), idOf(member).toUtf8()});
    const auto holds = [&](std::optional<QString> filter) {
        for (const AdminSupportRequest& r : runTask(desk().support(filter)))
            if (r.id() == id)
                return true;
        return false;
    };
    EXPECT_TRUE(holds(std::nullopt));
    EXPECT_TRUE(holds(u"open"_s));
    EXPECT_FALSE(holds(u"resolved"_s));
    runTask(desk().setSupportStatus(id, u"resolved"_s));
    EXPECT_FALSE(holds(u"open"_s));
    EXPECT_TRUE(holds(u"resolved"_s));
}

TEST_F(AdminConsoleE2eTest, APendingPhotoIsApprovedThenMadePrimaryAndTheSeasonIsSet) {
    const QString first = freshId();
    const QString second = freshId();
    const QByteArray model = "Model " + freshId().toUtf8();
    for (const QString& id : {first, second})
        test::DevstackMembers::runAsSuperuser("insert into public.product_images (id, contributor_id, brand, "
                                              "model, image_url) values ($1::uuid, "
                                              "$2::uuid, 'Brand', $3, 'https://img.test/p.png')",
                                              {id.toUtf8(), idOf(member).toUtf8(), model});
    const auto approvedIds = [&]() {
        std::map<QString, bool> primary;
        for (const AdminImage& image : runTask(desk().adminImages()).approved())
            primary[image.id()] = image.isPrimary();
        return primary;
    };
    runTask(desk().reviewImage(first, u"approve"_s));
    runTask(desk().reviewImage(second, u"approve"_s));
    runTask(desk().reviewImage(first, u"primary"_s));
    EXPECT_TRUE(approvedIds().at(first));
    runTask(desk().reviewImage(second, u"primary"_s));
    EXPECT_FALSE(approvedIds().at(first)) << "one primary photo per product";
    EXPECT_TRUE(approvedIds().at(second));
    const std::int64_t rejected = runTask(desk().adminImages()).rejected();
    runTask(desk().reviewImage(first, u"reject"_s));
    EXPECT_EQ(runTask(desk().adminImages()).rejected(), rejected + 1);

    runTask(desk().setTheme(u"winter"_s));
    EXPECT_EQ(runTask(desk().theme()), u"winter"_s);
}

TEST_F(AdminConsoleE2eTest, AnUnconfirmedSignUpIsListedUntilDeleted) {
    const QString id = freshId();
    const QByteArray email = "unconfirmed-" + id.toUtf8() + "@example.test";
    test::DevstackMembers::runAsSuperuser("insert into auth.users (id, email) values ($1::uuid, $2)",
                                          {id.toUtf8(), email});
    const auto listed = [&] {
        for (const AdminUnconfirmed& u : runTask(desk().unconfirmed()))
            if (u.id() == id)
                return true;
        return false;
    };
    EXPECT_TRUE(listed());
    runTask(desk().userAction(id, u"delete"_s));
    EXPECT_FALSE(listed());
}

TEST_F(AdminConsoleE2eTest, AMemberIsRefusedEverySectionPath) {
    AdminRepository& repository = *memberWindow->read(adminRepositoryProvider);
    const QString nobody = u"00000000-0000-4000-8000-000000000000"_s;
    const std::vector<std::function<QCoro::Task<void>()>> calls{
        [&]() -> QCoro::Task<void> { (void)co_await repository.adminImages(); },
        [&]() -> QCoro::Task<void> { co_await repository.reviewImage(nobody, u"approve"_s); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.comparisons(); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.unconfirmed(); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.support(std::nullopt); },
        [&]() -> QCoro::Task<void> { co_await repository.setSupportStatus(nobody, u"open"_s); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.theme(); },
        [&]() -> QCoro::Task<void> { co_await repository.setTheme(u"summer"_s); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.invites(); },
        [&]() -> QCoro::Task<void> { (void)co_await repository.sponsors(); },
        [&]() -> QCoro::Task<void> {
            Json sponsor = Json::object();
            sponsor["name"] = "x";
            co_await repository.saveSponsor(std::move(sponsor));
        },
        [&]() -> QCoro::Task<void> { co_await repository.deleteSponsor(nobody); },
    };
    for (const auto& call : calls) {
        try {
            runTask(call());
            ADD_FAILURE() << "answered a member";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 403);
        }
    }
}

} // namespace
} // namespace dadav
