// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_startup.h"

#include "engine/engine_project.h"
#include "host/link_rules.h"
#include "host/testing/host_fakes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace dadav::host {
namespace {

using platform::InstanceRecord;
using platform::StartupLock;

// Loaded ahead means loaded where the engine looks for it later: a library found by another path
// would load for nothing, and the engine would wait for its own load all the same. Its preparation
// ahead runs as soon as it is loaded, application or not; its preparation runs after that, off the
// window's thread, and only once there is an application for it.
TEST(AppLibraryAhead, LoadsWhereTheEngineLooksAndPreparesOnlyWithTheApplication) {
    const QString folder = QStringLiteral("../host_stub/data");
    const QByteArray engineFinds =
        engine::EngineProject::resolve(engine::EngineProject(folder).appLibrary).toLocal8Bit();
    // RTLD_NOLOAD loads nothing and only tells whether the library is already in the process. If
    // something loaded it earlier, its counters may not start at zero.
    const bool loadedBefore = dlopen(engineFinds.constData(), RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    { AppLibraryAhead neverReady(folder); }
    // A handle here shows that the thread loaded the library from the very path the engine
    // resolves. The object above is already gone, so its thread has been joined, and the library
    // stays loaded because its handle is not closed.
    void* library = dlopen(engineFinds.constData(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto preparations =
        reinterpret_cast<int (*)(bool*, bool*, int*)>(dlsym(library, "dadav_stub_preparations"));
    ASSERT_NE(preparations, nullptr);
    // Both flags start at the values that the last checks refuse, so they pass only if the stub
    // writes them.
    bool onWindowThread = true;
    bool afterAhead = false;
    int ahead = 0;
    const int unprepared = preparations(&onWindowThread, &afterAhead, &ahead);
    const int aheadOnce = ahead;
    // Exact counts hold only for a first load: the object that was never told of an application
    // ran the preparation ahead once and the preparation not at all. Otherwise only the increases
    // below are checked.
    if (!loadedBefore) {
        EXPECT_EQ(unprepared, 0);
        EXPECT_EQ(aheadOnce, 1);
    }

    AppLibraryAhead ready(folder);
    ready.applicationReady();
    // Joins the thread, so both preparations are over before the counters are read.
    ready.finish();
    EXPECT_EQ(preparations(&onWindowThread, &afterAhead, &ahead), unprepared + 1);
    // The library is not loaded a second time, yet its preparation ahead runs again, once for each
    // AppLibraryAhead.
    EXPECT_EQ(ahead, aheadOnce + 1);
    EXPECT_FALSE(onWindowThread);
    EXPECT_TRUE(afterAhead);

    // Nothing to load is no failure here: the engine reports it.
    AppLibraryAhead missing(QStringLiteral("no-such-folder"));
    // The thread returns at the failed load without reading the answer; setting it must still
    // work, and the destructor must still join.
    missing.applicationReady();
}

TEST(StartupMutexName, HashesTheLowerCasedExecutablePath) {
    const QString path = QStringLiteral("/opt/dadav/dadav_desktop_preview");
    // The number is written out so that a change to the hash shows up here: copies that hash one
    // path differently would ask for different locks and could start side by side.
    EXPECT_EQ(startupPathHash(path), 3904557667962099283ull);
    EXPECT_EQ(startupPathHash(QStringLiteral("/OPT/Dadav/DADAV_desktop_preview")), startupPathHash(path));
    // The same file name in another folder is another executable and gets its own lock.
    EXPECT_NE(startupPathHash(QStringLiteral("/home/a/dadav_desktop_preview")), startupPathHash(path));
    EXPECT_EQ(startupMutexName(path), QStringLiteral("Local\\DADAV.Startup.dadav.3904557667962099283"));
}

TEST(OpenDrawingArgumentsToLink, AcceptsOnlyTheTwoFormsWithAValidId) {
    const QString upper = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    // The id is given in upper case but expected in lower case, so one drawing has one link
    // however its id was typed.
    const QString link = QStringLiteral("dadav://desktop/cad/drawings/3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // After the two accepted forms, each row breaks one rule: the option's letter case, version
    // digits 0 and 9 on either side of the range 1 to 8, variant digit c, lengths 35 and 37, a
    // digit in place of the hyphen at index 8, a third argument, and a prefix with no id.
    const Case cases[] = {
        {{QStringLiteral("--open-drawing"), upper}, link},
        {{QStringLiteral("--open-drawing=") + upper}, link},
        {{QStringLiteral("--Open-Drawing"), upper}, QString()},
        {{QStringLiteral("--open-drawing"), QString(upper).replace(14, 1, QStringLiteral("0"))}, QString()},
        {{QStringLiteral("--open-drawing"), QString(upper).replace(14, 1, QStringLiteral("9"))}, QString()},
        {{QStringLiteral("--open-drawing"), QString(upper).replace(19, 1, QStringLiteral("c"))}, QString()},
        {{QStringLiteral("--open-drawing"), upper.left(35)}, QString()},
        {{QStringLiteral("--open-drawing"), upper + QStringLiteral("0")}, QString()},
        {{QStringLiteral("--open-drawing"), QString(upper).replace(8, 1, QStringLiteral("0"))}, QString()},
        {{QStringLiteral("--open-drawing"), upper, QStringLiteral("extra")}, QString()},
        {{QStringLiteral("--open-drawing=")}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openDrawingArgumentsToLink(c.arguments, QStringLiteral("dadav")), c.expected)
            << c.arguments.join(u' ').toStdString();
}

TEST(LinkRules, TestTheSchemeLengthAndBytes) {
    struct Case {
        QByteArray text;
        bool link;
        bool known;
    };
    const Case cases[] = {
        {"dadav://x", true, true},
        {"DADAV://vault/item/1", true, true},
        {"dadav://", false, true},
        {"dadav:/vault", false, true},
        {"dadav://a b", false, true},
        {"dadav://a\tb", false, true},
        {"dadav://a\x7f", false, true},
        {"dadav://caf\xc3\xa9", true, true},
        {"dadav://" + QByteArray(16384 - 8, 'a'), true, true},
        {"dadav://" + QByteArray(16385 - 8, 'a'), false, true},
        {"dadav-staging://x", false, true},
        {"Dadav-Preview:x", false, true},
        {"https://dadav.app", false, false},
        {"report.csv", false, false},
        {":dadav", false, false},
    };
    for (const auto& c : cases) {
        // Only the first 40 bytes are printed, to keep the long rows out of a failure message.
        EXPECT_EQ(isSchemeLink(c.text), c.link) << c.text.left(40).constData();
        EXPECT_EQ(isKnownLinkScheme(c.text), c.known) << c.text.left(40).constData();
    }
}

TEST(CollectLaunchArguments, KeepsValidTextAndEmptiesTheRest) {
    const QByteArray emoji = "\xf0\x9f\x94\xaa"; // a knife, two UTF-16 units
    // The last three inputs surround the limit of 32767 units. 40000 letters are simply cut; 32766
    // letters and the two-unit emoji make 32768, so the cut splits the pair; 32765 letters and the
    // emoji make exactly 32767 and stay whole.
    const QStringList arguments = collectLaunchArguments({
        "plain",
        "caf\xc3\xa9",
        "bad\xff",
        QByteArray(40000, 'a'),
        QByteArray(32766, 'a') + emoji,
        QByteArray(32765, 'a') + emoji,
    });
    // Asserted rather than expected because the lines below index up to 5. The bad arguments must
    // keep their places too.
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], QStringLiteral("plain"));
    EXPECT_EQ(arguments[1], QStringLiteral("café"));
    EXPECT_EQ(arguments[2], QString());
    EXPECT_EQ(arguments[3].size(), 32767);
    EXPECT_EQ(arguments[4], QString()) << "a cut through a surrogate pair is not valid text";
    EXPECT_EQ(arguments[5].size(), 32767);
}

class BeginStartupTest : public ::testing::Test {
protected:
    // Gives process 200 the same executable path as the program under test, so addInstance(200)
    // stands for a running copy of it.
    void SetUp() override { process.images.insert(200, *process.self); }

    StartupDecision start(QList<QByteArray> arguments) { return beginStartup(arguments, services); }
    void addInstance(pid_t pid) {
        InstanceRecord record;
        record.pid = pid;
        // Only the presence of the property is tested by the search, so its value does not matter.
        record.properties.insert(deepLinkPropertyName(), 1);
        finder.records.push_back(record);
    }

    test::FakeStartupLock lock;
    test::FakeProcessInfo process;
    test::FakeInstanceFinder finder;
    test::FakeMessageBoxes boxes;
    // Holds references to the fakes above, so a change a test makes to one of them is seen by the
    // next start().
    StartupServices services{lock, process, finder, boxes};
};

TEST_F(BeginStartupTest, APlainStartKeepsTheLockAndItsArguments) {
    const auto decision = start({"a", "b"});
    EXPECT_FALSE(decision.exitCode);
    EXPECT_EQ(decision.arguments, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(lock.held);
    // The lock is asked for exactly once, under the name made from the executable path.
    EXPECT_EQ(lock.names, QStringList{startupMutexName(*process.self)});
}

TEST_F(BeginStartupTest, ALockThatIsNotObtainedShowsTheBusyBox) {
    for (auto result : {StartupLock::Result::TimedOut, StartupLock::Result::CannotCreate}) {
        lock.result = result;
        boxes.boxes.clear();
        EXPECT_EQ(start({}).exitCode, 1);
        EXPECT_EQ(boxes.boxes, QStringList{QStringLiteral("DADAV: ") + kStartupBusyText});
    }
    // The lock would now be granted if asked for, so the exit code can only come from the missing
    // path.
    lock.result = StartupLock::Result::Owned;
    process.self.reset();
    EXPECT_EQ(start({}).exitCode, 1);
    // The two names come from the two rounds of the loop above.
    EXPECT_TRUE(lock.names.size() == 2) << "no lock is asked for without the executable path";
}

TEST_F(BeginStartupTest, ALinkGoesAtOnceToTheRunningCopyAndEnds) {
    // Whether or not that copy's app listens yet: the copy answers for it.
    addInstance(200);
    const auto decision = start({"dadav://vault/item/7"});
    EXPECT_EQ(decision.exitCode, 0);
    ASSERT_EQ(finder.sent.size(), 1u);
    EXPECT_EQ(finder.sent[0].pid, 200);
    // Written as a number, not as kLinkCopyDataId, because the sending and the receiving copy have
    // to agree on it: changing the constant fails here.
    EXPECT_EQ(finder.sent[0].dwData, 1026u);
    // The link has 20 bytes and the terminating zero makes 21. The length is given explicitly
    // because QByteArray would otherwise stop at the zero.
    EXPECT_EQ(finder.sent[0].bytes, QByteArray("dadav://vault/item/7\0", 21));
    EXPECT_EQ(finder.sent[0].timeout, std::chrono::milliseconds(3000));
    EXPECT_FALSE(lock.held);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(BeginStartupTest, ADrawingArgumentIsForwardedAsItsLink) {
    addInstance(200);
    EXPECT_EQ(start({"--open-drawing", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}).exitCode, 0);
    ASSERT_EQ(finder.sent.size(), 1u);
    EXPECT_EQ(finder.sent[0].bytes,
              QByteArray("dadav://desktop/cad/drawings/3f2504e0-4f89-41d3-9a0c-0305e82c3301") + '\0');
}

TEST_F(BeginStartupTest, ARefusedOrTimedOutHandOffShowsTheLinkBox) {
    addInstance(200);
    // Only a reply of 1 means that the link was taken, so 0, a negative number and another
    // positive one must all count as a refusal.
    for (std::int64_t reply : {0, -1, 2}) {
        finder.reply = reply;
        boxes.boxes.clear();
        EXPECT_EQ(start({"dadav://x/y"}).exitCode, 1) << reply;
        EXPECT_EQ(boxes.boxes, QStringList{QStringLiteral("DADAV: ") + kLinkBusyText});
        EXPECT_FALSE(lock.held);
    }
}

TEST_F(BeginStartupTest, OnlyACopyOfTheSameExecutableIsFound) {
    process.images.insert(300, QStringLiteral("/home/me/other/dadav_desktop_preview"));
    process.images.insert(301, QString()); // cannot be examined
    addInstance(300);
    addInstance(301);
    const auto decision = start({"dadav://x/y"});
    // Neither instance matches, so the hand-off reports 0 and the start goes on as if no copy ran.
    EXPECT_FALSE(decision.exitCode);
    EXPECT_EQ(decision.arguments, QStringList{QStringLiteral("dadav://x/y")})
        << "the new copy opens the link itself";
    EXPECT_TRUE(finder.sent.empty());

    // The same path in another letter case is the same executable.
    process.images.insert(302, process.self->toUpper());
    // This record comes after the two that do not match, so the search has to go on past them.
    addInstance(302);
    EXPECT_EQ(start({"dadav://x/y"}).exitCode, 0);
}

TEST_F(BeginStartupTest, MalformedLinksOfKnownSchemesEndSilently) {
    // A copy that could take the link is running, so the empty list of sent messages below shows
    // that these arguments were stopped before the hand-off.
    addInstance(200);
    for (const char* argument :
         {"dadav:/x", "dadav://", "dadav://a b", "dadav-staging://x", "dadav-preview://x"}) {
        const auto decision = start({argument});
        EXPECT_EQ(decision.exitCode, 1) << argument;
        EXPECT_FALSE(lock.held) << argument;
    }
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_TRUE(finder.sent.empty());
    // Text without a known scheme is not a failed link; it reaches the app unchanged even while
    // another copy runs.
    for (const char* argument : {"https://dadav.app/x", "collection.csv"}) {
        const auto decision = start({argument});
        EXPECT_FALSE(decision.exitCode) << argument;
        EXPECT_EQ(decision.arguments, QStringList{QString::fromUtf8(argument)});
    }
}

TEST(RunHost, EndsWhenTheAppIdentityCannotBeSet) {
    struct Case {
        std::int32_t packageResult;
        bool setWorks;
        const char* line;
    };
    // Result 5 is neither of the two that let the start go on, and ends it although setting the id
    // would work. Result 15700 gets as far as setting the id, which then fails.
    const Case cases[] = {
        {5, true, "DADAV could not determine its package identity.\n"},
        {15700, false, "DADAV could not initialize its Windows app identity.\n"},
    };
    for (const auto& c : cases) {
        test::FakeStartupLock lock;
        test::FakeProcessInfo process;
        test::FakeInstanceFinder finder;
        test::FakeMessageBoxes boxes;
        test::FakeAppIdentity identity;
        test::FakeWindowServices fx;
        identity.packageResult = c.packageResult;
        identity.setWorks = c.setWorks;
        bool looped = false;
        // The listener hook does nothing, and the loop only records that it ran, which must not
        // happen when the start ends early.
        HostProgram program{StartupServices{lock, process, finder, boxes}, identity, fx.services, [](auto) {},
                            [&looped] {
                                looped = true;
                                return 0;
                            }};
        EXPECT_EQ(runHost({}, program), 1);
        EXPECT_EQ(fx.debug.lines, QStringList{QString::fromLatin1(c.line)});
        // With no arguments beginStartup returns with the lock held, so this release has to come
        // from runHost's own early exits.
        EXPECT_FALSE(lock.held);
        EXPECT_FALSE(looped);
    }
}

} // namespace
} // namespace dadav::host
