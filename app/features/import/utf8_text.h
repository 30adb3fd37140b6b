// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The import readers' direct reading of UTF-8 text as UTF-16, for what QString::fromUtf8 would read
// the same way; everything else is left to it.

namespace dadav {

// The multi-byte character at `s` (a byte of 0x80 or more) as UTF-16 at `out` when it is well
// formed and the plain reading covers it; returns how many bytes it took, or 0 for what is left to
// QStringDecoder: malformed bytes (a sequence cut short by `end` among them), and the characters it
// may treat apart (U+FEFF, dropped at a value's start; U+FFFD, which flags the text; noncharacters).
// Writes one unit, or two for four bytes.
[[nodiscard]] inline int decodeUtf8Character(const unsigned char* s, const unsigned char* const end,
                                             char16_t* out) {
    const auto continues = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    const unsigned lead = *s;
    if (lead < 0xC2) {
        return 0;
    } else if (lead < 0xE0) {
        if (end - s < 2 || !continues(s[1]))
            return 0;
        *out = static_cast<char16_t>(((lead & 0x1F) << 6) | (s[1] & 0x3F));
        return 2;
    } else if (lead < 0xF0) {
        if (end - s < 3 || !continues(s[1]) || !continues(s[2]))
            return 0;
        const unsigned c = ((lead & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFEFF ||
            c >= 0xFFFD)
            return 0;
        *out = static_cast<char16_t>(c);
        return 3;
    } else if (lead < 0xF5) {
        if (end - s < 4 || !continues(s[1]) || !continues(s[2]) || !continues(s[3]))
            return 0;
        const unsigned c =
            ((lead & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (c < 0x10000 || c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE)
            return 0;
        out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        return 4;
    }
    return 0;
}

// Well-formed UTF-8 as UTF-16 at `out`, returning its end; nullptr at the first sequence that the plain
// reading does not cover (see decodeUtf8Character), left to QStringDecoder.
[[nodiscard]] inline char16_t* decodeWellFormedUtf8(const unsigned char* s, const unsigned char* const end,
                                                    char16_t* out) {
    while (s < end) {
        if (*s < 0x80) {
            *out++ = static_cast<char16_t>(*s++);
            continue;
        }
        const int taken = decodeUtf8Character(s, end, out);
        if (taken == 0)
            return nullptr;
        s += taken;
        out += taken == 4 ? 2 : 1;
    }
    return out;
}

} // namespace dadav
