// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/auth/sign_in_error_text.h"

#include "core/backend/backend_errors.h"

#include <QStringList>

#include <optional>

namespace dadav {

namespace {

// Turns a failed send or verify into the words the sign-in screen shows. Both public overloads
// lower-case the failure's text and run it through one ordered list of substring rules, where the
// first match wins. When none matches, the original text is shown. The overload for exceptions
// rethrows to learn the type: a backend refusal adds its status and code to the text, and anything
// else goes through the string overload.
bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

QString withoutExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(prefix);
    // Found anywhere, not only at the start, and removed once: "A Exception: B" becomes "A B".
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

// The words of the first rule the lower-cased text matches, or none.
std::optional<QString> wordsFor(const QString& lowered) {
    if (lowered.contains(u"configured"))
        return kBackendNotConfiguredText +
               QStringLiteral(" Pass DADAV_BACKEND_URL and DADAV_ANON_KEY to cmake as -D definitions.");
    if (containsAny(lowered, {u"token", u"otp", u"expired"}))
        return QStringLiteral("That code isn't valid — double-check it, or request a new one.");
    if (containsAny(lowered, {u"too many", u"rate", u"429"}))
        return QStringLiteral("Too many attempts — wait a minute and try again.");
    // Both words must occur, in any order, so "Invalid email" and "email is invalid" match alike.
    if (lowered.contains(u"email") && lowered.contains(u"invalid"))
        return QStringLiteral("Enter a valid email address.");
    if (lowered.contains(u"phone") && lowered.contains(u"invalid"))
        return QStringLiteral("Enter a valid phone number, e.g. +1 555 123 4567.");
    if (containsAny(lowered, {u"hook", u"unexpected_failure", u"502", u"500", u"503"}))
        return QStringLiteral(
            "Couldn't reach the code service just now — check the number and try again in a moment.");
    return std::nullopt;
}

} // namespace

QString signInErrorText(const QString& errorText) {
    // Only the copy for the rules is lower-cased, so a text shown as it is keeps its capitals.
    return wordsFor(errorText.toLower()).value_or(withoutExceptionPrefix(errorText));
}

QString signInErrorText(std::exception_ptr error) {
    try {
        // The pointer must hold an exception; rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const BackendServiceException& e) {
        QStringList parts{e.message()};
        if (e.status() != 0)
            parts.append(QString::number(e.status()));
        if (!e.code().isEmpty())
            parts.append(e.code());
        // The rules read all three; the member sees the message alone when none matches.
        return wordsFor(parts.join(u' ').toLower()).value_or(withoutExceptionPrefix(e.message()));
    } catch (const std::exception& e) {
        return signInErrorText(QString::fromUtf8(e.what()));
    } catch (...) {
        return signInErrorText(QStringLiteral("Unknown error"));
    }
}

} // namespace dadav
