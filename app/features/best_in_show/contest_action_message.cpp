// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/best_in_show/contest_action_message.h"

#include "core/api/api_exception.h"

namespace dadav {

namespace {

// Chooses the sentence for a failed contest action by narrowing down the exception: its type
// first, then its message, then its refusal code. The table here covers the known codes and gives
// an empty string for others, which tells contestActionMessage to keep the generic text.
QString contestRefusalSentence(const QString& code) {
    static const struct {
        const char16_t* code;
        const char* sentence;
    } sentences[] = {
        {u"own_entry", "You can't vote for your own entry."},
        {u"week_closed", "That contest week is closed."},
        {u"already_won", "That knife already has a Best in Show ribbon and is retired."},
        {u"not_eligible", "That knife isn't eligible for this week's contest."},
        {u"photo_not_eligible", "Use an owner-shot photo as the cover before entering."},
        {u"rate_limited", "Slow down and try again in a moment."},
    };
    for (const auto& s : sentences) {
        if (code == s.code)
            return QString::fromUtf8(s.sentence);
    }
    return {};
}

} // namespace

QString contestActionMessage(const std::exception& error, const QString& fallback) {
    const auto* api = dynamic_cast<const ApiException*>(&error);
    if (!api)
        return fallback;
    const QString generic = requestFailedMessage(api->status());
    // A message equal to the generic text for this same status counts as none from the server, and
    // only then is the code looked up.
    if (api->message() != generic)
        return api->message();
    const QString sentence = contestRefusalSentence(api->error());
    return sentence.isEmpty() ? generic : sentence;
}

} // namespace dadav
