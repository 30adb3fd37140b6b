// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// JSON text that a reader may parse where it lies. The SIMD parser reads up to kJsonTextPadding bytes
// past the end of the text it is given, so a text must otherwise be copied into a buffer with that
// room first: for a list of thousands of records, a copy as large as the text. A reader that has read
// a file into a buffer with room after it declares that buffer for the thread while it hands out
// views into it; a parser given a view inside it parses in place.
namespace dadav {

// Bytes that must be readable (allocated, whatever they hold) after a text parsed in place.
inline constexpr std::size_t kJsonTextPadding = 64;

class PaddedJsonText final {
public:
    // `readable` stays allocated while this lives; it holds at least kJsonTextPadding bytes past
    // every text a parser will be given from it. Declarations nest: the innermost one counts.
    explicit PaddedJsonText(std::string_view readable)
        : m_readable(readable)
        , m_outer(current()) {
        current() = this;
    }
    ~PaddedJsonText() { current() = m_outer; }
    PaddedJsonText(const PaddedJsonText&) = delete;
    PaddedJsonText& operator=(const PaddedJsonText&) = delete;

    // The bytes readable from `text`'s start, padding included, when `text` lies inside the calling
    // thread's declared buffer with kJsonTextPadding bytes after it there; 0 otherwise.
    [[nodiscard]] static std::size_t readableFrom(std::string_view text) {
        const PaddedJsonText* declared = current();
        if (declared == nullptr || text.data() == nullptr)
            return 0;
        const std::less_equal<const char*> atOrBefore;
        const char* const begin = declared->m_readable.data();
        const char* const end = begin + declared->m_readable.size();
        if (!atOrBefore(begin, text.data()) || !atOrBefore(text.data(), end))
            return 0;
        const auto room = std::size_t(end - text.data());
        return room >= text.size() + kJsonTextPadding ? room : 0;
    }

private:
    static const PaddedJsonText*& current() {
        thread_local const PaddedJsonText* declared = nullptr;
        return declared;
    }

    std::string_view m_readable;
    const PaddedJsonText* m_outer;
};

} // namespace dadav
