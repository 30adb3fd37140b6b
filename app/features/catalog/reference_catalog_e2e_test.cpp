// SPDX-License-Identifier: GPL-3.0-or-later
// The reference catalogue against the running local backend: staff save, version and duplicate
// refusals, the member search that finds a saved reference, the metered enrichment, and every
// staff path refused to a member who is not staff.
#include "features/catalog/reference_catalog_repository.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/state/provider_container.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Drives the repository through real client containers: SetUp signs in two accounts and raises one
// to staff through SQL, repositoryFor opens a container for either client and reads the repository
// from its provider, and the tests run the calls with runTask. refusal turns an expected failure
// into a returned ApiException, so that status and body can be checked after the call. Saved rows
// land in the backend's own database, so each fixture draws its own brand, which keeps its rows
// and searches apart from those of other tests and runs.
class ReferenceCatalogE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing stack counts as a failure, not as a skip. GTEST_FAIL returns from SetUp at
        // once, so the sign-ins below are not tried, and GoogleTest then leaves out the test body.
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        member = members.signIn("member");
        staff = members.signIn("staff");
        // Must follow the staff sign-in, because the id is read from that client's current user.
        test::DevstackMembers::runAsSuperuser("select public.dev_make_staff($1::uuid)",
                                              {staff->auth().currentUser()->id.toUtf8()});
    }

    std::shared_ptr<ReferenceCatalogRepository> repositoryFor(const std::shared_ptr<BackendClient>& client) {
        // The container is kept in windows until the fixture is destroyed, so whatever the
        // returned repository draws from it outlasts the call.
        windows.push_back(test::devstackWindow(client, dir).container());
        return windows.back()->read(referenceCatalogRepositoryProvider);
    }
    // Both balances are written, so that the number given is the whole of what the two hold and a
    // left-over allowance cannot pay for a call.
    static void setCredits(const std::shared_ptr<BackendClient>& client, int credits) {
        test::DevstackMembers::runAsSuperuser(
            "update public.profiles set credit_balance = $2::int, allowance_balance = 0 where id = $1::uuid",
            {client->auth().currentUser()->id.toUtf8(), QByteArray::number(credits)});
    }
    static ReferenceValues values(const QString& brand, const QString& model, const QString& steel = {}) {
        ReferenceValues v;
        // Each known key starts out empty, so the set is complete like a filled form and a save
        // sends the untouched fields as null.
        for (const ReferenceField& f : referenceFields())
            v.insert(f.key, QString());
        v.insert(u"brand"_s, brand);
        v.insert(u"model"_s, model);
        v.insert(u"blade_steel"_s, steel);
        // Typed as form text: the payload splits it at the comma into a list of two and turns
        // "98.5" into a number, which the save test checks on the stored row.
        v.insert(u"opener"_s, u"flipper, thumb stud"_s);
        v.insert(u"weight_g"_s, u"98.5"_s);
        return v;
    }
    template <typename Call>
    static ApiException refusal(Call call) {
        try {
            call();
        } catch (const ApiException& e) {
            return e;
        }
        // Stands outside the try block and is not an ApiException, so a call that succeeds fails
        // the test instead of passing as a refusal. Other exception types leave this helper
        // unchanged.
        throw std::runtime_error("the call was answered");
    }

    test::DevstackMembers members;
    TempDir dir;
    // Declared after dir, so the containers are destroyed before the temporary directory they were
    // opened with.
    std::vector<std::unique_ptr<ProviderContainer>> windows;
    std::shared_ptr<BackendClient> member;
    std::shared_ptr<BackendClient> staff;
    // Id128 gives hex digits without braces or hyphens, so the brand is "E2e" plus ten of them, 13
    // characters that need no special handling in a search.
    const QString brand = u"E2e"_s + QUuid::createUuid().toString(QUuid::Id128).left(10);
};

TEST_F(ReferenceCatalogE2eTest, AMemberIsRefusedEveryStaffPath) {
    const auto repo = repositoryFor(member);
    EXPECT_EQ(refusal([&] { (void)runTask(repo->search(u""_s, true)); }).status(), 403);
    // The id is random and names no stored reference, so a 403 rather than a not-found answer
    // shows that the role decides first.
    EXPECT_EQ(refusal([&] {
                  (void)runTask(repo->get(QUuid::createUuid().toString(QUuid::WithoutBraces)));
              }).status(),
              403);
    EXPECT_EQ(refusal([&] {
                  (void)runTask(repo->save(values(brand, u"One"_s), std::nullopt, std::nullopt));
              }).status(),
              403);
}

TEST_F(ReferenceCatalogE2eTest, StaffSaveWithTheVersionAndMembersFindTheReference) {
    const auto desk = repositoryFor(staff);
    const Json saved = runTask(desk->save(values(brand, u"Ridge"_s, u"M390"_s), std::nullopt, std::nullopt));
    const QString id = referenceFormText(saved["id"]);
    // The server's last_seen is the version that the next save of this row has to send back.
    const QString version = referenceFormText(saved["last_seen"]);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(saved["opener"], Json::parse(R"(["flipper","thumb stud"])"));
    EXPECT_DOUBLE_EQ(saved["weight_g"].get<double>(), 98.5);

    const std::vector<Json> recent = runTask(desk->search(u""_s, true));
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(referenceFormText(recent.front()["id"]), id)
        << "the empty query lists the recently updated first";
    EXPECT_EQ(referenceFormText(runTask(desk->get(id))["blade_steel"]), u"M390"_s);

    const Json changed = runTask(desk->save(values(brand, u"Ridge"_s, u"S90V"_s), id, version));
    EXPECT_NE(referenceFormText(changed["last_seen"]), version);
    // Sends the first version again after the save above has replaced it. This is the case of two
    // editors who loaded the same row, and the second must not overwrite the first.
    const ApiException stale =
        refusal([&] { (void)runTask(desk->save(values(brand, u"Ridge"_s), id, version)); });
    EXPECT_EQ(stale.status(), 409);
    EXPECT_FALSE(stale.body() && stale.body()->contains("existing_id"))
        << "a stale save carries only a message";
    EXPECT_FALSE(referenceError(std::make_exception_ptr(stale)).isEmpty());

    // Without an id this asks for a new reference. Brand and model differ from the stored ones in
    // case alone, so the refusal shows that "Ridge" and "ridge" count as the same name.
    const ApiException duplicate = refusal(
        [&] { (void)runTask(desk->save(values(brand.toLower(), u"ridge"_s), std::nullopt, std::nullopt)); });
    EXPECT_EQ(duplicate.status(), 409);
    ASSERT_TRUE(duplicate.body());
    EXPECT_EQ(referenceFormText((*duplicate.body())["existing_id"]), id);

    // The random brand in the query is what makes exactly one hit a fair demand on a filled
    // catalogue.
    const std::vector<Json> found = runTask(repositoryFor(member)->search(brand + u" ridge"_s, false));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(referenceDraft(found.front())["blade_steel"], "S90V") << "members see the saved version";
    EXPECT_TRUE(runTask(repositoryFor(member)->search(u"Warrior Mini"_s, false)).empty())
        << "a flashlight is no knife reference";
}

TEST_F(ReferenceCatalogE2eTest, EnrichProposesTheCataloguesSpecsForACredit) {
    const auto desk = repositoryFor(staff);
    setCredits(staff, 1);
    const Json proposed = runTask(desk->enrich(values(u"Spyderco"_s, u"Para 3"_s)));
    EXPECT_EQ(proposed["blade_steel"], "CPM S45VN");
    EXPECT_FALSE(proposed.contains("id"));
    // The same question again: the single credit went to the first answer, so the balance is 0 and
    // the server answers 402.
    const ApiException broke =
        refusal([&] { (void)runTask(desk->enrich(values(u"Spyderco"_s, u"Para 3"_s))); });
    EXPECT_EQ(broke.status(), 402);
}

} // namespace
} // namespace dadav
