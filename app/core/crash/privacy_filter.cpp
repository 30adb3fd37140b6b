// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crash/privacy_filter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace dadav::crash {

namespace {

// The generic error, then the type, state, format, argument and range errors, and the socket,
// time-out, file-system, HTTP-client, backend query and sign-in failures of our own layers. Names as
// the client reports them: the kind of the exception (see exceptionTypeName).
constexpr std::array<std::string_view, 12> kKeptTypes = {
    "Error",
    "std::bad_cast",
    "dadav::StateError",
    "dadav::FormatError",
    "dadav::ArgumentError",
    "dadav::RangeError",
    "dadav::HttpSocketException",
    "dadav::TimeoutError",
    "dadav::FileSystemError",
    "dadav::HttpException",
    "dadav::PostgrestException",
    "dadav::AuthException",
};

// The top folders of the app's own sources; nothing outside them is a package-relative reference.
constexpr std::array<std::string_view, 7> kSourceRoots = {"core",    "data",     "shared", "util",
                                                          "desktop", "features", "main"};

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isInstructionAddress(const Json& value) {
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() > 2 && text.starts_with("0x") && std::all_of(text.begin() + 2, text.end(), isHexDigit);
}

std::optional<std::string> sourceOf(const Json& frame, std::string_view key) {
    const auto it = frame.find(key);
    if (it == frame.end() || !it->is_string())
        return std::nullopt;
    return diagnosticSource(it->get_ref<const std::string&>());
}

Json reducedFrame(const Json& frame) {
    Json out = Json::object();
    if (!frame.is_object())
        return out;
    auto file = sourceOf(frame, "abs_path");
    if (!file)
        file = sourceOf(frame, "filename");
    if (file)
        out["filename"] = *file;
    for (const char* key : {"lineno", "colno"}) {
        const auto it = frame.find(key);
        if (it != frame.end() && (it->is_number_integer() || it->is_number_unsigned()))
            out[key] = *it;
    }
    if (const auto it = frame.find("in_app"); it != frame.end() && it->is_boolean())
        out["in_app"] = *it;
    if (const auto it = frame.find("instruction_addr"); it != frame.end() && isInstructionAddress(*it))
        out["instruction_addr"] = *it;
    return out;
}

Json reducedException(const Json& exception) {
    std::string type = "Error";
    Json frames = Json::array();
    if (exception.is_object()) {
        if (const auto it = exception.find("type"); it != exception.end() && it->is_string()) {
            const std::string& name = it->get_ref<const std::string&>();
            if (std::find(kKeptTypes.begin(), kKeptTypes.end(), name) != kKeptTypes.end())
                type = name;
        }
        const auto trace = exception.find("stacktrace");
        if (trace != exception.end() && trace->is_object()) {
            const auto list = trace->find("frames");
            if (list != trace->end() && list->is_array())
                for (const Json& frame : *list)
                    frames.push_back(reducedFrame(frame));
        }
    }
    Json out = Json::object();
    out["type"] = type;
    out["value"] = kWithheldValue;
    out["stacktrace"] = Json{{"frames", std::move(frames)}};
    return out;
}

// The protocol allows both {"values": [...]} and a bare list.
const Json* exceptionList(const Json& event) {
    const auto it = event.find("exception");
    if (it == event.end())
        return nullptr;
    if (it->is_array())
        return &*it;
    if (it->is_object()) {
        const auto values = it->find("values");
        if (values != it->end() && values->is_array())
            return &*values;
    }
    return nullptr;
}

bool messageIsRouteNotFound(const Json& event) {
    const auto it = event.find("message");
    if (it == event.end())
        return false;
    const Json* text = &*it;
    if (it->is_object()) {
        const auto formatted = it->find("formatted");
        if (formatted == it->end())
            return false;
        text = &*formatted;
    }
    return text->is_string() && text->get_ref<const std::string&>() == kRouteNotFound;
}

} // namespace

std::span<const std::string_view> keptExceptionTypes() {
    return kKeptTypes;
}

Json privateDiagnosticEvent(const Json& event, EventHint& hint) {
    hint.attachments.clear();
    Json out = Json::object();
    if (event.is_object()) {
        for (const char* key :
             {"event_id", "timestamp", "platform", "release", "dist", "environment", "level"}) {
            const auto it = event.find(key);
            // Plain values only: an object or a list here could carry anything.
            if (it != event.end() &&
                (it->is_string() || (it->is_number() && std::string_view(key) == "timestamp")))
                out[key] = *it;
        }
    }
    const bool routeNotFound = event.is_object() && messageIsRouteNotFound(event);
    out["message"] = Json{{"formatted", routeNotFound ? kRouteNotFound : kDiagnosticError}};
    out["user"] = Json{{"ip_address", "0.0.0.0"}};
    if (const Json* list = event.is_object() ? exceptionList(event) : nullptr; list && !list->empty()) {
        Json values = Json::array();
        for (const Json& exception : *list)
            values.push_back(reducedException(exception));
        out["exception"] = Json{{"values", std::move(values)}};
    }
    return out;
}

Json privateDiagnosticEvent(const Json& event) {
    EventHint hint;
    return privateDiagnosticEvent(event, hint);
}

std::optional<std::string> diagnosticSource(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view root = text.substr(0, slash);
    if (std::find(kSourceRoots.begin(), kSourceRoots.end(), root) == kSourceRoots.end())
        return std::nullopt;
    if (!text.ends_with(".cpp") && !text.ends_with(".h"))
        return std::nullopt;
    const std::string_view rest = text.substr(slash + 1);
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) {
            return isWordChar(c) || c == '.' || c == '/' || c == '-';
        }))
        return std::nullopt;
    // No empty, "." or ".." segment: a reference never climbs out of the tree.
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view segment = rest.substr(start, end - start);
        if (segment.empty() || segment.find_first_not_of('.') == std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
    return std::string(text);
}

std::optional<QString> diagnosticSource(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const auto passed = diagnosticSource(text->toStdString());
    return passed ? std::optional(QString::fromStdString(*passed)) : std::nullopt;
}

std::optional<std::string> packageRelativeSource(std::string_view compilerPath) {
    const auto at = compilerPath.rfind("/app/");
    if (at == std::string_view::npos)
        return diagnosticSource(compilerPath);
    return diagnosticSource(compilerPath.substr(at + 5));
}

} // namespace dadav::crash
