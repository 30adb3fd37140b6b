// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace dadav {

// The generic failure kinds that code all over the app raises with a fixed sentence, and that the
// crash-report filter keeps by type name. Feature-specific failures derive their own types.

// An operation called in a state that does not allow it ("Sign in to view this item.").
class StateError : public std::logic_error {
public:
    explicit StateError(const std::string& message)
        : std::logic_error(message) {}
    explicit StateError(const QString& message)
        : std::logic_error(message.toStdString()) {}
    explicit StateError(const char* message)
        : std::logic_error(message) {}
};

// An argument outside what the operation accepts ("Invalid project-link session.").
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const std::string& message)
        : std::invalid_argument(message) {}
    explicit ArgumentError(const QString& message)
        : std::invalid_argument(message.toStdString()) {}
    explicit ArgumentError(const char* message)
        : std::invalid_argument(message) {}
};

// A value outside its allowed range.
class RangeError : public std::out_of_range {
public:
    explicit RangeError(const std::string& message)
        : std::out_of_range(message) {}
    explicit RangeError(const char* message)
        : std::out_of_range(message) {}
};

// Text or data that does not have the expected form.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message)
        : std::runtime_error(message) {}
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    explicit FormatError(const char* message)
        : std::runtime_error(message) {}
};

} // namespace dadav
