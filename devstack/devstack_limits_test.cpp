// SPDX-License-Identifier: GPL-3.0-or-later
// The local backend's refusals of hostile requests that need no database: query parsing and tokens.
#include "devstack/jwt.h"
#include "devstack/rest_query.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav::devstack {
namespace {

// The refusal of a query; status 0 when it parses.
RestError refusalOf(const QList<QPair<QString, QString>>& query) {
    try {
        (void)RestQuery::parse(query);
    } catch (const RestFailure& failure) {
        return failure.error();
    }
    RestError none;
    none.status = 0;
    return none;
}

// The value of an "or" key whose logic filters nest `depth` deep, its own list's included, around
// `leaf`.
QString nestedOr(int depth, const QString& leaf = QStringLiteral("id.eq.1")) {
    QString text = QStringLiteral("(");
    for (int i = 1; i < depth; ++i)
        text += QStringLiteral("or(");
    return text + leaf + QString(qsizetype(depth), QChar(u')'));
}

TEST(RestQueryLimits, CastsAreOneTypeNameOfAFixedList) {
    struct Case {
        const char* select;
        bool accepted;
    };
    const Case cases[] = {
        {"id::text", true},
        {"price:purchase_price::numeric", true},
        {"tags::text[]", true},
        {"weight_g::double precision", true},
        {"is_favorite::boolean or true", false},
        {"id::text from knives union select email", false},
        {"id::text[] ", true},
        {"id::pg_catalog.text", false},
        {"id::text--", false},
        {"id::int4range", false},
    };
    for (const Case& c : cases) {
        const RestError error = refusalOf({{QStringLiteral("select"), QString::fromUtf8(c.select)}});
        EXPECT_EQ(error.status == 0, c.accepted) << c.select << ": " << error.message.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(error.status, 400) << c.select;
        }
    }
}

TEST(RestQueryLimits, DeepLogicFiltersAndEmbedsAreRefusedBeforeTheyRecurse) {
    EXPECT_EQ(refusalOf({{QStringLiteral("or"), nestedOr(16)}}).status, 0);
    // An "in" list is no logic level.
    EXPECT_EQ(refusalOf({{QStringLiteral("or"), nestedOr(16, QStringLiteral("id.in.(1,2)"))}}).status, 0);
    for (const int depth : {17, 18, 3000, 100000}) {
        const RestError error = refusalOf({{QStringLiteral("or"), nestedOr(depth)}});
        EXPECT_EQ(error.status, 400) << depth;
        EXPECT_NE(error.message.indexOf(QStringLiteral("nested deeper")), -1) << error.message.toStdString();
        EXPECT_EQ(refusalOf({{QStringLiteral("not.and"), nestedOr(depth)}}).status, 400) << depth;
    }
    // Parentheses inside a quoted value are text.
    const QString quoted =
        QStringLiteral("(name.eq.\"") + QString(qsizetype(40), QChar(u'(')) + QStringLiteral("\",id.eq.1)");
    EXPECT_EQ(refusalOf({{QStringLiteral("or"), quoted}}).status, 0);

    auto embeds = [](int depth) -> QString {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QStringLiteral("id,knives(");
        return text + QStringLiteral("id") + QString(qsizetype(depth), QChar(u')'));
    };
    EXPECT_EQ(refusalOf({{QStringLiteral("select"), embeds(8)}}).status, 0);
    EXPECT_EQ(refusalOf({{QStringLiteral("select"), embeds(9)}}).status, 400);
    EXPECT_EQ(refusalOf({{QStringLiteral("select"), embeds(50000)}}).status, 400);
}

TEST(RestQueryLimits, PagingNumbersAreBounded) {
    EXPECT_EQ(refusalOf({{QStringLiteral("limit"), QStringLiteral("9223372036854775807")}}).status, 400);
    EXPECT_EQ(refusalOf({{QStringLiteral("offset"), QStringLiteral("99999999999999999999")}}).status, 400);
    EXPECT_EQ(refusalOf({{QStringLiteral("offset"), QStringLiteral("1000")}}).status, 0);
}

TEST(JwtLimits, ATokenWithoutAnExpiryIsRefused) {
    const JwtSigner signer("secret");
    const qint64 now = nowSeconds();
    EXPECT_TRUE(signer.verify(signer.sign(Json{{"role", "anon"}, {"exp", now + 60}})));
    EXPECT_FALSE(signer.verify(signer.sign(Json{{"role", "anon"}})));
    EXPECT_FALSE(signer.verify(signer.sign(Json{{"role", "anon"}, {"exp", "never"}})));
    EXPECT_FALSE(signer.verify(signer.sign(Json{{"role", "anon"}, {"exp", now - 1}})));
    EXPECT_TRUE(signer.verify(signer.anonKey()));
}

} // namespace
} // namespace dadav::devstack
