// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors/failure_text.h"

#include "core/errors/errors.h"

#include <QException>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace dadav {

namespace {

// A failure whose what() is only the base's "std::exception" (a QException, a worker wrapper that
// lost what it carried, a bare std::exception) is named by its type, so that a log never ends in a
// text that says nothing.
QString typeText(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : mangled) +
           QStringLiteral(" without a message");
}

} // namespace

// The web-API failure writes its own form ("ApiException(<status> <error>): <message>") into
// what(), and the backend failures theirs, so only the generic kinds need a prefix. Looking at the
// kinds by type keeps this library free of the modules that raise them.
QString failureText(const std::exception& error) {
    // A failure inside a worker job reaches its awaiter wrapped, and the wrapper's what() is only
    // "std::exception": the text is the one of what the job threw.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error);
        wrapped && wrapped->exception())
        return failureText(wrapped->exception());
    const char* what = error.what();
    if (!what || *what == '\0' || std::strcmp(what, std::exception().what()) == 0)
        return typeText(error);
    const QString own = QString::fromUtf8(what);
    if (dynamic_cast<const StateError*>(&error))
        return QStringLiteral("Bad state: ") + own;
    if (dynamic_cast<const FormatError*>(&error))
        return QStringLiteral("Format error: ") + own;
    return own;
}

QString failureText(const std::exception_ptr& error) {
    if (!error)
        return QStringLiteral("Unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace dadav
