// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_project_link.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

const QString kId = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2b-1d0e5f6a7b8c");
const QString kUpper = kId.toUpper();
const QString kSite = QStringLiteral("dadav.example");

std::optional<QString> fromLink(const QString& link, const QString& site = kSite) {
    return cadDrawingIdFromLink(QUrl(link, QUrl::TolerantMode), site);
}

TEST(CadDrawingLinks, RecogniseDrawingLinks) {
    struct Case {
        QString link;
        QString site;
        bool matches;
    };
    const Case cases[] = {
        {QStringLiteral("https://dadav.example/desktop/cad/drawings/") + kUpper + QStringLiteral("/"), kSite,
         true},
        {QStringLiteral("https://DADAV.example//sketch-to-cad/drawings/") + kId, kSite, true},
        {QStringLiteral("https://dadav.example/desktop/cad/drawings/") + kId + QStringLiteral("?x=1#y"),
         kSite, true},
        {QStringLiteral("dadav://desktop/cad/drawings/") + kId, kSite, true},
        {QStringLiteral("dadav://sketch-to-cad/drawings/") + kId, QString(), true},
        {QStringLiteral("https://other.example/desktop/cad/drawings/") + kId, kSite, false},
        {QStringLiteral("https://dadav.example/desktop/cad/drawings/") + kId, QString(), false},
        {QStringLiteral("http://dadav.example/desktop/cad/drawings/") + kId, kSite, false},
        {QStringLiteral("https://me@dadav.example/desktop/cad/drawings/") + kId, kSite, false},
        {QStringLiteral("https://dadav.example/desktop/cad/drawings%2F") + kId, kSite, false},
        {QStringLiteral("https://dadav.example/desktop/cad/drawings/") + kId + QStringLiteral("%20"), kSite,
         false},
        {QStringLiteral("dadav:///desktop/cad/drawings/") + kId, kSite, false},
        {QStringLiteral("dadav://desktop/cad/drawings/") + kId + QStringLiteral("/extra"), kSite, false},
        {QStringLiteral("dadav://desktop/CAD/drawings/") + kId, kSite, false},
        // Version 0 and 9, and variant digit c, are not drawing ids.
        {QStringLiteral("dadav://desktop/cad/drawings/3f2a9c1e-7b4d-0e8a-9c2b-1d0e5f6a7b8c"), kSite, false},
        {QStringLiteral("dadav://desktop/cad/drawings/3f2a9c1e-7b4d-9e8a-9c2b-1d0e5f6a7b8c"), kSite, false},
        {QStringLiteral("dadav://desktop/cad/drawings/3f2a9c1e-7b4d-4e8a-cc2b-1d0e5f6a7b8c"), kSite, false},
    };
    for (const auto& c : cases) {
        const auto id = fromLink(c.link, c.site);
        if (c.matches)
            EXPECT_EQ(id, kId) << c.link.toStdString();
        else
            EXPECT_EQ(id, std::nullopt) << c.link.toStdString();
    }
}

TEST(CadDrawingLinks, FindTheFirstDrawingInLaunchArguments) {
    const QString link = QStringLiteral("dadav://desktop/cad/drawings/") + kId;
    struct Case {
        QStringList arguments;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{QStringLiteral("--open-drawing")}, std::nullopt},
        {{QStringLiteral("--open-drawing"), QStringLiteral("word"), link}, kId},
        {{QStringLiteral("--open-drawing=") + kUpper}, kId},
        {{QStringLiteral("--open-drawing"), kUpper}, kId},
        {{QStringLiteral("--verbose"), QStringLiteral("--open-drawing=nope")}, std::nullopt},
        {{QStringLiteral("https://dadav.example/sketch-to-cad/drawings/") + kId,
          QStringLiteral("--open-drawing=11111111-1111-4111-8111-111111111111")},
         kId},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cadDrawingIdFromArguments(c.arguments, kSite), c.id)
            << c.arguments.join(u' ').toStdString();
}

TEST(CadDrawingLinks, WorkspacePathMustBeExact) {
    EXPECT_EQ(cadDrawingIdOfWorkspacePath(QStringLiteral("/desktop/cad/drawings/") + kUpper), kId);
    EXPECT_EQ(
        cadDrawingIdOfWorkspacePath(QStringLiteral("/desktop/cad/drawings/") + kId + QStringLiteral("/")),
        std::nullopt);
    EXPECT_EQ(cadDrawingIdOfWorkspacePath(QStringLiteral("/x/desktop/cad/drawings/") + kId), std::nullopt);
}

TEST(CadInitialLaunch, FailedLookupStillReadsArgumentsAndALinkWins) {
    const QStringList args{QStringLiteral("--open-drawing"), kId};
    auto failing = []() -> QCoro::Task<std::optional<QUrl>> {
        throw std::runtime_error("no link service");
        co_return std::nullopt;
    };
    auto none = []() -> QCoro::Task<std::optional<QUrl>> { co_return std::nullopt; };
    auto some = []() -> QCoro::Task<std::optional<QUrl>> { co_return QUrl(QStringLiteral("dadav://p/abc")); };

    const auto failed = runTask(resolveCadInitialLaunch(args, failing, kSite));
    EXPECT_TRUE(failed.initialLinkFailed);
    EXPECT_EQ(failed.drawingId, kId);
    const auto plain = runTask(resolveCadInitialLaunch(args, none, kSite));
    EXPECT_FALSE(plain.initialLinkFailed);
    EXPECT_EQ(plain.drawingId, kId);
    const auto linked = runTask(resolveCadInitialLaunch(args, some, kSite));
    EXPECT_EQ(linked.drawingId, std::nullopt);
    EXPECT_EQ(linked.link, QUrl(QStringLiteral("dadav://p/abc")));
}

struct FakeLinkStream {
    bool broken = false;
    std::vector<std::function<void(QUrl)>>* listeners;
    int listen(std::function<void(QUrl)> onValue, std::function<void(std::exception_ptr)>) {
        if (broken)
            throw std::runtime_error("cannot subscribe");
        listeners->push_back(std::move(onValue));
        return int(listeners->size());
    }
};

TEST(CadInitialLaunch, ListeningWithoutALinkServiceAnswersNone) {
    std::vector<std::function<void(QUrl)>> listeners;
    QList<QUrl> seen;
    auto handler = [&](QUrl url) { seen.append(url); };
    EXPECT_EQ(tryListenForAppLinks([&] { return FakeLinkStream{false, &listeners}; }, handler), 1);
    listeners.front()(QUrl(QStringLiteral("dadav://k/1")));
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(tryListenForAppLinks([&] { return FakeLinkStream{true, &listeners}; }, handler), std::nullopt);
    EXPECT_EQ(tryListenForAppLinks([&]() -> FakeLinkStream { throw std::runtime_error("missing service"); },
                                   handler),
              std::nullopt);
}

} // namespace
} // namespace dadav
