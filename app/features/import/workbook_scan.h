// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/import/workbook_xml.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dadav {

// The quick path of XmlStreamParser for large parts: a scanner of its own over the raw bytes that
// understands only the plain, well-formed shapes (elements, attributes in either quotes, text with
// the five predefined entities and character references, an XML declaration of version 1.0 in
// UTF-8) and hands the handler the same events the parser would. On anything else (comments,
// CDATA, processing instructions, any declaration, a byte it does not expect, a mismatched tag) it
// gives up before handing on any event of that construct, and the caller reads the part again with
// XmlStreamParser, which judges it: the scanner never refuses anything itself. Like the parser it
// is fed only bytes that XmlPartGuard has passed (strict UTF-8 is assumed, not checked). Whatever
// the parser would refuse within a chunk, the scanner has given up on by that chunk's end.
class XmlStreamScanner {
public:
    explicit XmlStreamScanner(XmlStreamHandler& handler)
        : m_handler(handler) {}

    // Scans one more chunk; false once the scanner has given up (later chunks are ignored).
    [[nodiscard]] bool feed(const char* data, std::int64_t size);
    // After the last chunk: whether the part was complete and the scanner understood all of it.
    [[nodiscard]] bool finish();

private:
    enum class Place { Start, Prolog, Inside, Epilog };

    // Handles the constructs in [p, end) up to the first incomplete one and returns where that one
    // starts (end when none), or null when the scanner gives up.
    const char* scan(const char* p, const char* end);
    // Each returns where the construct ends, or null: given up when m_gaveUp, else incomplete.
    const char* startTag(const char* p, const char* end);
    const char* endTag(const char* p, const char* end);
    const char* declaration(const char* p, const char* end);
    bool text(const char* p, const char* end);
    bool giveUp();
    const char* abandon(); // giveUp() where a construct's end is expected

    XmlStreamHandler& m_handler;
    Place m_place = Place::Start;
    bool m_gaveUp = false;
    std::string m_carry;                         // the incomplete construct at the end of the last chunk
    std::string m_open;                          // written names of the open elements, back to back
    std::vector<std::size_t> m_starts;           // where each open name starts in m_open
    std::string m_attributeBytes;                // decoded names and values, NUL-terminated
    std::vector<std::size_t> m_attributeOffsets; // of each name and value in m_attributeBytes
    std::vector<std::size_t> m_attributeLengths; // of each name
    std::vector<const char*> m_attributes;
    std::string m_text;
};

} // namespace dadav
