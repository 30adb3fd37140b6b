// SPDX-License-Identifier: GPL-3.0-or-later
// Which sentence a failed contest action shows: the server's, the code's, the generic one or the
// caller's own.
#include "features/best_in_show/contest_action_message.h"

#include "core/api/api_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

const QString kFallback = u"Couldn't place your vote."_s;

TEST(ContestActionMessage, TheServersSentenceWinsThenTheCodeThenTheGenericText) {
    const struct {
        int status;
        const char* code;
        const char* message; // none: the client's generic text for the status
        const char* shown;
    } cases[] = {
        {403, "own_entry", nullptr, "You can't vote for your own entry."},
        {403, "own_entry", "Pick someone else's photo.", "Pick someone else's photo."},
        {409, "week_closed", nullptr, "That contest week is closed."},
        {409, "already_won", nullptr, "That knife already has a Best in Show ribbon and is retired."},
        {422, "not_eligible", nullptr, "That knife isn't eligible for this week's contest."},
        {422, "photo_not_eligible", nullptr, "Use an owner-shot photo as the cover before entering."},
        {429, "rate_limited", nullptr, "Slow down and try again in a moment."},
        {418, "teapot", nullptr, "Request failed (418)."},
        {500, "request_failed", nullptr, "Request failed (500)."},
        // The generic text of another status is a sentence of the server's.
        {403, "own_entry", "Request failed (500).", "Request failed (500)."},
        // A transport failure keeps the request helper's words.
        {0, "network", "Network error.", "Network error."},
    };
    for (const auto& c : cases) {
        const QString message = c.message ? QString::fromUtf8(c.message) : requestFailedMessage(c.status);
        const ApiException error(c.status, QString::fromUtf8(c.code), message);
        EXPECT_EQ(contestActionMessage(error, kFallback), QString::fromUtf8(c.shown)) << c.code;
    }
}

TEST(ContestActionMessage, AFailureThatIsNoApiExceptionShowsTheCallersFallback) {
    EXPECT_EQ(contestActionMessage(std::runtime_error("The answer must be a JSON object."), kFallback),
              kFallback);
    EXPECT_EQ(contestActionMessage(JsonFormatError("", "bad"), u"Couldn't enter that knife."_s),
              u"Couldn't enter that knife."_s);
}

} // namespace
} // namespace dadav
