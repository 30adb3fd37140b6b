// SPDX-License-Identifier: GPL-3.0-or-later
// Import from a link and the catalogue search against the local backend: the charge and its
// refusals, the links the reader never looks at, and a search whose wildcards are literal.
#include "core/api/api_client.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/editor_catalog_assists.h"
#include "features/item_pages/editor_draft_apply.h"
#include "features/vault/vault_e2e_fixture.h"

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Sends real imports and searches through the identify repository to the web API named by
// DADAV_API_BASE, and reads the member's balance back to see what was charged. Each import test
// first sets a known balance, then compares answers, refusals and the balance left. The helpers
// turn a refusal into a status and sentence, and hits into a list of models, so that the tests can
// compare plain values.
class EditorCatalogE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        // Has to run first, as the client used below comes from the base fixture.
        VaultE2eTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        identify = std::make_shared<IdentifyRepository>(
            test::apiClientOver(client, QUrl(qEnvironmentVariable("DADAV_API_BASE"))));
    }

    [[nodiscard]] double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, member);
        query.single();
        const Json row = runTask(query.execute()).data;
        // A balance that is not a number becomes -1, which no test here expects, so it can't pass
        // for a real amount.
        return row.at("credit_balance").is_number() ? row.at("credit_balance").get<double>() : -1;
    }
    // The status and sentence of a refused import; 200 when it was answered.
    std::pair<int, QString> refusal(const QString& link) {
        // Only an ApiException counts as a refusal; any other exception leaves the helper and
        // fails the test.
        try {
            (void)runTask(identify->importFromUrl(link));
            return {200, {}};
        } catch (const ApiException& e) {
            return {e.status(), e.message()};
        }
    }
    [[nodiscard]] QStringList models(const QString& text) {
        QStringList out;
        for (const CatalogResult& hit : runTask(identify->searchCatalog(text)))
            out << hit.model;
        return out;
    }

    std::shared_ptr<IdentifyRepository> identify;
};

// The balance goes from 5 to 3 for the product page and from 3 to 1 for the listing page, which is
// charged although it gives no draft. The one credit left is below the price of two, so the third
// import is refused.
TEST_F(EditorCatalogE2eTest, AReadPageCostsTwoCreditsAndFillsTheForm) {
    test::DevstackMembers::setCredits(*client, 5, std::nullopt);
    // Typed without a scheme and in mixed case, as the dialog sends it.
    const IdentifyResult read =
        runTask(identify->importFromUrl(*normalizedImportUrl(u" WWW.Shop.example/spyderco-para-3/ "_s)));
    ASSERT_TRUE(read.identified);
    ASSERT_TRUE(read.draft);
    EXPECT_EQ(credits(), 3);
    KnifeEditorState form;
    form.texts[u"brand"_s] = u"Mine"_s;
    // Overwrite is off and the brand is already filled, so "Mine" stays and is not among the 8
    // fields counted.
    EXPECT_EQ(applyKnifeEditorDraft(form, *read.draft, false), 8);
    EXPECT_EQ(form.text(u"brand"_s), u"Mine"_s);
    EXPECT_EQ(form.text(u"model"_s), u"Para 3"_s);
    EXPECT_EQ(form.text(u"blade_len"_s), u"2.96"_s);

    const IdentifyResult listing = runTask(identify->importFromUrl(u"https://shop.example/"_s));
    EXPECT_FALSE(listing.identified);
    EXPECT_EQ(listing.reason, u"That page doesn't show a single product."_s);
    EXPECT_EQ(credits(), 1);
    EXPECT_EQ(refusal(u"https://shop.example/spyderco-para-3"_s),
              std::pair(402, u"You're out of credits."_s));
    EXPECT_EQ(credits(), 1) << "a refused import takes nothing";
}

TEST_F(EditorCatalogE2eTest, LinksTheReaderNeverLooksAtAreRefusedBeforeAnyCharge) {
    test::DevstackMembers::setCredits(*client, 10, std::nullopt);
    const QString invalid = u"That doesn't look like a valid product link."_s;
    for (const QString& link : {u"ftp://shop.example/p"_s, u"javascript:alert(1)"_s, u"https://localhost/x"_s,
                                u"http://127.0.0.1:5432/"_s, u"http://[::1]/"_s, u"https://10.1.2.3/p"_s,
                                u"https://192.168.0.10/p"_s, u"https://169.254.169.254/latest"_s,
                                u"https://user:pw@shop.example/p"_s, u"https://intranet/p"_s}) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(refusal(link), std::pair(400, invalid));
    }
    EXPECT_EQ(refusal(u"https://ratelimited.example/p"_s), std::pair(429, u"Slow down a moment."_s));
    // Checked once after all eleven refusals: a charge for any one of them would leave less than
    // 10.
    EXPECT_EQ(credits(), 10);
}

TEST_F(EditorCatalogE2eTest, SearchMatchesEveryWordAndTakesWildcardsLiterally) {
    // Words match in either case and the comparison includes the order of the hits.
    EXPECT_EQ(models(u"spyderco PARA"_s), (QStringList{u"Para 3"_s, u"Paramilitary 2"_s}));
    EXPECT_EQ(models(u"bugout 533"_s), QStringList{u"Mini Bugout"_s});
    EXPECT_EQ(models(u"100%"_s), QStringList{u"100% Titanium"_s});
    // In an SQL LIKE pattern "_" stands for any one character and "%" for any run of them, so an
    // unescaped "%%" below would match every model.
    EXPECT_EQ(models(u"A_B"_s), QStringList{u"A_B Slip"_s});
    EXPECT_TRUE(models(u"%%"_s).isEmpty()) << "a wildcard matches only itself";
    // The quote and the statement after it are only text to look for; the last search of this test
    // confirms that the table still answers.
    EXPECT_TRUE(models(u"'; drop table catalog_models; --"_s).isEmpty());
    const auto hits = runTask(identify->searchCatalog(u"warrior mini"_s));
    ASSERT_EQ(hits.size(), 1U);
    EXPECT_EQ(hits[0].brand, u"Olight"_s);
    EXPECT_FALSE(hits[0].variant);
    EXPECT_EQ(hits[0].draft.at("category"), "flashlight");
    EXPECT_EQ(models(u"spyderco"_s).size(), 2) << "the table is still there";
}

} // namespace
} // namespace dadav
