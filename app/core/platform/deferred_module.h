// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <stdexcept>
#include <string_view>

namespace dadav {

// A module of the app that is missing or does not load; the text names it and says why.
class DeferredModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The libraries that only a few screens need (the browser engine of the web view, the camera, the
// printing system) sit in modules of their own beside the app library and are loaded on first use,
// so that starting the app maps none of them. Gives the function `entry` of the module `module`:
// the file "<module>.so" in the folder of the app library, or in "data" beside the program that
// holds this code (the tests and tools of the build tree). The module is loaded once and stays for
// the rest of the run. Throws DeferredModuleError.
[[nodiscard]] QFunctionPointer deferredModuleEntry(const char* module, const char* entry);

template <typename Function>
[[nodiscard]] Function* deferredModuleFunction(const char* module, const char* entry) {
    return reinterpret_cast<Function*>(deferredModuleEntry(module, entry));
}

// No exception crosses a module's edge: an entry answers why it failed, or null. This is its answer
// when memory ran out.
inline constexpr std::string_view kModuleOutOfMemory = "out of memory";

// Throws what an entry answered it failed of: std::bad_alloc when memory ran out, else a
// std::runtime_error of the text. Does nothing for no failure.
void throwModuleFailure(const char* failure);

} // namespace dadav

// Declares a module's entry point, the one name the module exports.
#define DADAV_MODULE_ENTRY extern "C" Q_DECL_EXPORT
