// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_request_store.h"

#include "core/errors/errors.h"
#include "core/io/atomic_file.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace dadav {
namespace {

// Checks how the store persists, loads and clears the one pending request of an account, against
// real files in a temporary folder. Requests are built as raw bytes, passed through the store's
// coroutines by runTask, and compared with what lies on disk. A liveness callback stands for the
// account still being signed in, and failures are compared by their exact message. Tests on the
// fixture begin with no account folder, which the first persist creates.
const QString kOwner = QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
const QString kRequestA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kRequestB = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Puts the id first and appends `extra` as written, so `extra` must hold at least one JSON member
// without the braces. Spacing and member order are thus under the test's control.
QByteArray request(const QString& id, const QByteArray& extra = "\"prompt\":\"a knife\",\"scale\":1.0") {
    return "{\"requestId\":\"" + id.toUtf8() + "\"," + extra + "}";
}

// A real callback is needed even when nothing changes, because the store treats an empty function
// as an account that has changed.
CadRequestStore::StillLive alive() {
    return [] { return true; };
}

// The message of the failure of `task`, or "" when it succeeded.
std::string failureOf(QCoro::Task<void> task) {
    try {
        test::runTask(std::move(task));
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A sorted set, since a directory is listed in no fixed order.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// `dir` must stay declared before `store`, whose initializer reads its path.
struct CadRequestStoreTest : ::testing::Test {
    TempDir dir;
    CadRequestStore store{dir.path() / "cad-requests", kOwner};

    // Reads the file directly and not through load(), which would hide a change of spacing and
    // fail on content that does not validate.
    [[nodiscard]] std::optional<QByteArray> stored() const { return readWholeFile(store.pendingFile()); }
};

TEST(CadCapability, IsA43CharacterBase64UrlTokenFreshEveryCall) {
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, the last one partly
    // filled.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    std::set<QString> seen;
    for (int i = 0; i < 16; ++i) {
        const QString token = cadCapability();
        EXPECT_TRUE(shape.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 16U);
}

TEST_F(CadRequestStoreTest, RefusesAnOwnerThatIsNoUuid) {
    // The last owner has the shape of a UUID but the version digit 0, so a check of length and
    // dashes alone would let it pass.
    for (const QString& owner :
         {QString(), QStringLiteral("u-1"), QStringLiteral("aaaaaaaa-aaaa-0aaa-8aaa-aaaaaaaaaaaa")}) {
        try {
            CadRequestStore bad(dir.path(), owner);
            ADD_FAILURE() << owner.toStdString();
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), "Invalid CAD account.");
        }
    }
}

TEST_F(CadRequestStoreTest, KeepsTheRequestByteForByteAndLoadsItAsParsed) {
    // Not even the account folder exists yet; a missing file reads as nothing pending, not as a
    // failure.
    EXPECT_EQ(test::runTask(store.load()), std::nullopt);
    const QByteArray bytes = request(kRequestA, "\"z\":1,\"a\":[1.0,\"x\"],\"m\":{\"b\":2,\"a\":3}");
    test::runTask(store.persist(bytes, alive()));
    EXPECT_EQ(stored(), bytes);
    const auto loaded = test::runTask(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["ownerId"], kOwner.toStdString());
    // Key order and the real 1.0 kept.
    EXPECT_EQ(dumpJsonText((*loaded)["body"]), dumpJsonText(parseJson(bytes)));
    EXPECT_TRUE((*loaded)["body"]["a"][0].is_number_float());
    // Nothing but the request and its lock file is left.
    EXPECT_EQ(filesIn(store.pendingFile().parent_path()),
              (std::set<std::string>{"pending.json", "pending.json.lock"}));
    // The lock file carries no content; it stays in place between calls.
    EXPECT_EQ(readWholeFile(store.pendingFile().string() + ".lock"), QByteArray());
}

TEST_F(CadRequestStoreTest, RefusesRequestsOfTheWrongSizeOrShapeAndWritesNothing) {
    const QByteArray prefix = QByteArray() + "{\"requestId\":\"" + kRequestA.toUtf8() + "\",\"p\":\"";
    const auto ofSize = [&](qsizetype size) -> QByteArray {
        // The 2 is for the closing quote and brace. The prefix is 57 bytes, so a size of 6,291,456
        // takes 6,291,397 filler bytes and the result has exactly the size asked for.
        return prefix + QByteArray(size - prefix.size() - 2, 'x') + "\"}";
    };
    // The sizes straddle the limit by one byte, and empty input shares the message for oversized
    // input. The bad ids each differ from a valid one in a single digit, the version or the
    // variant.
    struct {
        const char* name;
        QByteArray bytes;
        std::string failure; // empty: accepted
    } const cases[]{
        {"6,291,456 bytes", ofSize(6'291'456), {}},
        {"upper-case id", request(kRequestA.toUpper()), {}},
        {"6,291,457 bytes", ofSize(6'291'457), "The recovery request is too large."},
        {"empty", QByteArray(), "The recovery request is too large."},
        {"a list", "[1]", "Invalid conversion recovery request."},
        {"no id", "{\"prompt\":1}", "Invalid conversion recovery request."},
        {"a number id", "{\"requestId\":7}", "Invalid conversion recovery request."},
        {"version 0", request(QStringLiteral("0f8fad5b-d9cb-069f-a165-70867728950e")),
         "Invalid conversion recovery request."},
        {"version 9", request(QStringLiteral("0f8fad5b-d9cb-969f-a165-70867728950e")),
         "Invalid conversion recovery request."},
        {"variant c", request(QStringLiteral("0f8fad5b-d9cb-469f-c165-70867728950e")),
         "Invalid conversion recovery request."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case: an accepted request would otherwise stay pending and
        // make the next one fail for another reason.
        TempDir own;
        CadRequestStore fresh(own.path(), kOwner);
        EXPECT_EQ(failureOf(fresh.persist(c.bytes, alive())), c.failure);
        // A file exists exactly when the case was accepted, so a refused request leaves nothing
        // pending.
        EXPECT_EQ(readWholeFile(fresh.pendingFile()).has_value(), c.failure.empty());
    }
    // Malformed JSON and malformed UTF-8 fail with the parser's own format error.
    for (const QByteArray& bad : {QByteArray("{\"requestId\":"), QByteArray("{\"requestId\":\"\xff\"}"),
                                  QByteArray(QByteArray("\xEF\xBB\xBF") + request(kRequestA))}) {
        EXPECT_THROW(test::runTask(store.persist(bad, alive())), FormatError);
    }
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(CadRequestStoreTest, AcceptsTheSameBodyAgainAndRefusesAnyOtherWhileOneIsPending) {
    const QByteArray first = request(kRequestA);
    test::runTask(store.persist(first, alive()));
    // The same body, spaced differently, is the same request.
    test::runTask(store.persist("{ \"requestId\" : \"" + kRequestA.toUtf8() +
                                    "\", \"prompt\":\"a knife\", \"scale\":1.0 }",
                                alive()));
    // The file now holds the respaced bytes, so this call too goes through the comparison of
    // values. That `first` is stored afterwards shows that an equal body still replaces the bytes.
    test::runTask(store.persist(first, alive()));
    EXPECT_EQ(stored(), first);

    EXPECT_EQ(failureOf(store.persist(request(kRequestA, "\"prompt\":\"a pen\",\"scale\":1.0"), alive())),
              "The interrupted request must stay unchanged.");
    // The same members in another order count as a change, because the re-encoded texts are
    // compared and they keep the order.
    EXPECT_EQ(failureOf(store.persist(request(kRequestA, "\"scale\":1.0,\"prompt\":\"a knife\""), alive())),
              "The interrupted request must stay unchanged.");
    EXPECT_EQ(failureOf(store.persist(request(kRequestB), alive())),
              "Resolve the interrupted conversion first.");
    EXPECT_EQ(stored(), first);

    // Clearing another request leaves it; clearing its own id removes it, the lock file stays.
    test::runTask(store.clear(kRequestB, alive()));
    EXPECT_EQ(stored(), first);
    test::runTask(store.clear(kRequestA, alive()));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(filesIn(store.pendingFile().parent_path()), (std::set<std::string>{"pending.json.lock"}));
    // With the first request cleared, a different id is accepted again.
    test::runTask(store.persist(request(kRequestB), alive()));
    EXPECT_EQ(stored(), request(kRequestB));
}

TEST_F(CadRequestStoreTest, AnAccountThatChangesBeforeTheRenameLeavesNothingBehind) {
    int checks = 0;
    // True on the first call (1 < 2) and false on the second (2 < 2). persist asks once after
    // decoding the request and once between writing the temporary file and renaming it, so the
    // account changes while the bytes are already on disk.
    const auto changesOnSecondLook = [&checks] { return ++checks < 2; };
    EXPECT_EQ(failureOf(store.persist(request(kRequestA), changesOnSecondLook)), "The CAD account changed.");
    EXPECT_EQ(checks, 2);
    // The temporary file was removed on the way out and no pending file appeared.
    EXPECT_EQ(filesIn(store.pendingFile().parent_path()), (std::set<std::string>{"pending.json.lock"}));

    test::runTask(store.persist(request(kRequestA), alive()));
    // clear asks after loading and before removing, so the request survives.
    EXPECT_EQ(failureOf(store.clear(kRequestA, [] { return false; })), "The CAD account changed.");
    EXPECT_EQ(stored(), request(kRequestA));
}

TEST_F(CadRequestStoreTest, BackToBackPersistsRunInOrderAndTheSecondSeesTheFirst) {
    // Two stores of the same account, as two views would have: one chain per file still.
    CadRequestStore other(dir.path() / "cad-requests", kOwner);
    auto first = store.persist(request(kRequestA), alive());
    // Started before the first has been waited for. Both stores use the same absolute path as the
    // queue key, so this change waits and then finds request A pending.
    auto second = other.persist(request(kRequestB), alive());
    test::runTask(std::move(first));
    EXPECT_EQ(failureOf(std::move(second)), "Resolve the interrupted conversion first.");
    EXPECT_EQ(stored(), request(kRequestA));
}

TEST_F(CadRequestStoreTest, AStoredFileThatNoLongerValidatesBlocksEveryCallAndStays) {
    // The file is planted without the store, so its folder has to be made by hand.
    std::filesystem::create_directories(store.pendingFile().parent_path());
    writeFlushed(store.pendingFile(), "{\"requestId\":\"nope\"}");
    EXPECT_THROW(test::runTask(store.load()), FormatError);
    // The new request is valid; the message comes from decoding the stored one, which persist must
    // compare with before it may replace it.
    EXPECT_EQ(failureOf(store.persist(request(kRequestA), alive())), "Invalid conversion recovery request.");
    EXPECT_EQ(failureOf(store.clear(kRequestA, alive())), "Invalid conversion recovery request.");
    EXPECT_EQ(stored(), QByteArray("{\"requestId\":\"nope\"}"));

    // Larger than any request could be: refused before it is read.
    writeFlushed(store.pendingFile(), QByteArray(CadRequestStore::kMaxRequestBytes + 1, ' '));
    // load() returns a value, so a small coroutine drops it to fit failureOf. The message is that
    // of the size check on the file; decoding the same bytes would have complained of a request
    // that is too large.
    EXPECT_EQ(
        failureOf([](const CadRequestStore& s) -> QCoro::Task<void> { (void)co_await s.load(); }(store)),
        "The saved conversion cannot be read.");
}

} // namespace
} // namespace dadav
