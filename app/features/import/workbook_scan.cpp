// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dadav {

namespace {

// The longest construct the scanner carries from one chunk to the next; a longer one is left to
// the parser.
constexpr std::size_t kMaxScannerCarry = 65'536;
constexpr std::size_t kCarryStep = 4'096;

constexpr bool xmlSpace(unsigned char b) {
    return b == ' ' || b == '\n' || b == '\t' || b == '\r';
}

constexpr bool nameStart(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

// Bytes the scanner takes in a name: ASCII name characters only, a colon being one of them.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> out{};
    for (int b = 0; b < 256; ++b)
        out[static_cast<size_t>(b)] = nameStart(static_cast<unsigned char>(b)) || (b >= '0' && b <= '9') ||
                                      b == '-' || b == '.' || b == ':';
    return out;
}();

// Bytes of text (`inValue` false) or of an attribute value that need a closer look: references,
// line ends, the start of "]]>", control characters and the lead byte of U+FFFE and U+FFFF; in a
// value also tabs, line feeds (both read as spaces) and '<'.
constexpr std::array<bool, 256> specialBytes(bool inValue) {
    std::array<bool, 256> out{};
    for (int b = 0; b < 0x20; ++b)
        out[static_cast<size_t>(b)] = inValue || (b != '\n' && b != '\t');
    out['&'] = out['<'] = out[0xEF] = true;
    out[']'] = !inValue;
    return out;
}
constexpr std::array<bool, 256> kTextSpecial = specialBytes(false);
constexpr std::array<bool, 256> kValueSpecial = specialBytes(true);

// A name from `p`: its end, or `end` when it runs to the end of the bytes.
const char* nameEnd(const char* p, const char* end) {
    while (p < end && kNameBytes[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// The first `byte` in [p, end), or null: texts and values between the markup are short, so a
// loop of the call's own, 16 bytes at a time, beats a call to memchr.
const char* findByte(const char* p, const char* const end, char byte) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
        if (found != 0)
            return p + std::countr_zero(static_cast<unsigned>(found));
    }
#endif
    for (; p < end; ++p)
        if (*p == byte)
            return p;
    return nullptr;
}

// Names and the values of a worksheet's attributes are a few bytes long: copied and compared by a
// loop of their own rather than a call.
void copyShort(char* out, const char* in, std::size_t size) {
    if (size > 16) {
        std::memcpy(out, in, size);
        return;
    }
    for (std::size_t i = 0; i < size; ++i)
        out[i] = in[i];
}

bool sameShort(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Where the run of bytes that `special` passes as they are ends, from `p`.
const char* plainEnd(const char* p, const char* end, const std::array<bool, 256>& special) {
    while (p < end && !special[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// A code point as UTF-8 appended to `out`.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The reference at `p` (an '&') decoded into `out`; returns its end, or null for anything but the
// five predefined entities and character references to characters XML allows.
const char* reference(const char* p, const char* end, std::string& out) {
    const char* semicolon = static_cast<const char*>(
        std::memchr(p, ';', static_cast<size_t>(std::min<std::ptrdiff_t>(end - p, 12))));
    if (semicolon == nullptr)
        return nullptr;
    const std::string_view body(p + 1, static_cast<size_t>(semicolon - p - 1));
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 7)
            return nullptr;
        std::uint32_t c = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                return nullptr;
            c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed)
            return nullptr;
        appendUtf8(out, c);
    } else if (body == "lt") {
        out += '<';
    } else if (body == "gt") {
        out += '>';
    } else if (body == "amp") {
        out += '&';
    } else if (body == "quot") {
        out += '"';
    } else if (body == "apos") {
        out += '\'';
    } else {
        return nullptr;
    }
    return semicolon + 1;
}

// Text or an attribute value in [p, end) decoded into `out` as the parser reports it: line ends
// as "\n" (in a value, white space as spaces), references resolved. False on anything else.
bool decode(const char* p, const char* end, bool attribute, std::string& out) {
    const std::array<bool, 256>& special = attribute ? kValueSpecial : kTextSpecial;
    while (p < end) {
        const char* run = p;
        p = plainEnd(p, end, special);
        out.append(run, static_cast<size_t>(p - run));
        if (p == end)
            return true;
        const auto b = static_cast<unsigned char>(*p);
        if (b == '&') {
            p = reference(p, end, out);
            if (p == nullptr)
                return false;
        } else if (b == '\r') {
            out += attribute ? ' ' : '\n';
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
        } else if (b == '\t' || b == '\n') {
            out += attribute ? ' ' : static_cast<char>(b);
            ++p;
        } else if (b == ']') {
            if (!attribute && end - p >= 3 && p[1] == ']' && p[2] == '>')
                return false;
            out += ']';
            ++p;
        } else if (b == 0xEF) {
            if (end - p < 3 ||
                (static_cast<unsigned char>(p[1]) == 0xBF && static_cast<unsigned char>(p[2]) >= 0xBE))
                return false;
            out.append(p, 3);
            p += 3;
        } else {
            return false; // '<' or a control character
        }
    }
    return true;
}

// Whether the reference from `p` (an '&') to `end`, cut short there, can still end as one the
// scanner reads.
bool referenceStart(const char* p, const char* end) {
    const std::string_view body(p + 1, static_cast<size_t>(end - p - 1));
    if (body.empty())
        return true;
    if (body[0] != '#') {
        for (const std::string_view name : {"lt", "gt", "amp", "apos", "quot"})
            if (name.starts_with(body))
                return true;
        return false;
    }
    const bool hex = body.size() > 1 && body[1] == 'x';
    for (const char d : body.substr(hex ? 2 : 1))
        if (!((d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')))))
            return false;
    return true;
}

// Whether text or a value that goes on in the next chunk holds nothing so far that the parser
// would refuse before that chunk comes (it judges what it has as it goes): all of it decodes,
// and a reference cut short can still end well.
bool cleanSoFar(const char* p, const char* end, bool attribute, std::string& scratch) {
    const char* stop = end;
    for (const char* a = end; a > p && end - a < 12;) {
        --a;
        if (*a == ';')
            break;
        if (*a == '&') {
            if (!referenceStart(a, end))
                return false;
            stop = a;
            break;
        }
    }
    // So can a three-byte character cut short that might be U+FFFE or U+FFFF.
    for (std::ptrdiff_t back = 1; back <= 2 && end - back >= p; ++back)
        if (static_cast<unsigned char>(end[-back]) == 0xEF) {
            stop = std::min(stop, end - back);
            break;
        }
    scratch.clear();
    return decode(p, stop, attribute, scratch);
}

// Where the white space from `p` ends.
const char* skipSpace(const char* p, const char* end) {
    while (p < end && xmlSpace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

} // namespace

bool XmlStreamScanner::giveUp() {
    m_gaveUp = true;
    m_carry.clear();
    return false;
}

const char* XmlStreamScanner::abandon() {
    giveUp();
    return nullptr;
}

bool XmlStreamScanner::feed(const char* data, std::int64_t size) {
    if (m_gaveUp)
        return false;
    const char* p = data;
    const char* const end = data + size;
    // An incomplete construct from the last chunk is completed a slice at a time, so that only
    // the bytes it needs are copied.
    while (!m_carry.empty() && p < end) {
        const size_t take = std::min<size_t>(static_cast<size_t>(end - p), kCarryStep);
        const size_t carried = m_carry.size();
        m_carry.append(p, take);
        const char* const base = m_carry.data();
        const char* const stop = scan(base, base + m_carry.size());
        if (stop == nullptr)
            return giveUp();
        const auto used = static_cast<size_t>(stop - base);
        if (used >= carried) {
            p += used - carried;
            m_carry.clear();
            break;
        }
        m_carry.erase(0, used);
        p += take;
        if (m_carry.size() > kMaxScannerCarry)
            return giveUp();
    }
    if (m_carry.empty() && p < end) {
        const char* const stop = scan(p, end);
        if (stop == nullptr)
            return giveUp();
        if (static_cast<size_t>(end - stop) > kMaxScannerCarry)
            return giveUp();
        m_carry.assign(stop, static_cast<size_t>(end - stop));
    }
    return true;
}

bool XmlStreamScanner::finish() {
    if (m_gaveUp || !m_carry.empty() || m_place != Place::Epilog)
        return giveUp();
    return true;
}

const char* XmlStreamScanner::scan(const char* p, const char* const end) {
    while (p < end) {
        if (*p != '<') {
            const char* const lt = findByte(p, end, '<');
            const char* stop = lt != nullptr ? lt : end;
            if (m_place == Place::Inside) {
                if (lt == nullptr) // the text may go on in the next chunk
                    return cleanSoFar(p, end, false, m_text) ? p : abandon();
                if (!text(p, lt))
                    return nullptr;
            } else {
                // Outside the root only white space, which the parser does not report.
                if (skipSpace(p, stop) != stop)
                    return abandon();
                if (m_place == Place::Start)
                    m_place = Place::Prolog;
            }
            p = stop;
            continue;
        }
        // After the root the scanner reads only white space.
        if (m_place == Place::Epilog)
            return abandon();
        if (end - p < 2)
            return p;
        const auto next = static_cast<unsigned char>(p[1]);
        const char* q = nullptr;
        if (next == '/')
            q = endTag(p, end);
        else if (nameStart(next))
            q = startTag(p, end);
        else if (next == '?' && m_place == Place::Start)
            q = declaration(p, end);
        else
            return abandon();
        if (q == nullptr)
            return m_gaveUp ? nullptr : p;
        p = q;
    }
    return p;
}

const char* XmlStreamScanner::declaration(const char* p, const char* end) {
    const std::string_view rest(p, static_cast<size_t>(end - p));
    const auto close = rest.find("?>");
    if (close == std::string_view::npos) {
        // Cut short: only while it is short and plain ASCII.
        if (rest.size() > 256)
            return abandon();
        for (const char c : rest)
            if (!xmlSpace(static_cast<unsigned char>(c)) && (c < 0x20 || c > 0x7E))
                return abandon();
        return nullptr;
    }
    // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"]?>, either quotes.
    const char* q = p + 5;
    const char* const stop = p + close;
    if (rest.substr(0, 5) != "<?xml" || q >= stop || !xmlSpace(static_cast<unsigned char>(*q)))
        return abandon();
    const auto pseudo = [&](std::string_view name, auto accepts) {
        const char* s = skipSpace(q, stop);
        if (s == q || static_cast<size_t>(stop - s) < name.size() || std::string_view(s, name.size()) != name)
            return false;
        s = skipSpace(s + name.size(), stop);
        if (s == stop || *s != '=')
            return false;
        s = skipSpace(s + 1, stop);
        if (s == stop || (*s != '"' && *s != '\''))
            return false;
        const char quote = *s++;
        const char* valueEnd = s;
        while (valueEnd < stop && *valueEnd != quote)
            ++valueEnd;
        if (valueEnd == stop || !accepts(std::string_view(s, static_cast<size_t>(valueEnd - s))))
            return false;
        q = valueEnd + 1;
        return true;
    };
    const auto ascii = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if ((a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]) != b[i])
                return false;
        return true;
    };
    if (!pseudo("version", [](std::string_view v) { return v == "1.0"; }))
        return abandon();
    (void)pseudo("encoding", [&](std::string_view v) { return ascii(v, "UTF-8"); });
    (void)pseudo("standalone", [](std::string_view v) { return v == "yes" || v == "no"; });
    if (skipSpace(q, stop) != stop)
        return abandon();
    m_place = Place::Prolog;
    return stop + 2;
}

const char* XmlStreamScanner::startTag(const char* p, const char* end) {
    const char* const name = p + 1;
    const char* q = nameEnd(name, end);
    if (q == end)
        return nullptr;
    const std::string_view written(name, static_cast<size_t>(q - name));
    if (written.back() == ':')
        return abandon();
    // The names and values go to m_attributeBytes, NUL-terminated, written in place: a value that
    // needs no decoding (every value a worksheet's cells carry) is copied as it stands.
    std::size_t used = 0;
    std::size_t count = 0;
    bool empty = false;
    for (;;) {
        const char* const gap = q;
        q = skipSpace(q, end);
        if (q == end)
            return nullptr;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return nullptr;
            if (q[1] != '>')
                return abandon();
            q += 2;
            empty = true;
            break;
        }
        if (q == gap || !nameStart(static_cast<unsigned char>(*q)))
            return abandon();
        const char* const attributeName = q;
        q = nameEnd(q, end);
        if (q == end)
            return nullptr;
        const auto nameLength = static_cast<std::size_t>(q - attributeName);
        if (q[-1] == ':')
            return abandon();
        q = skipSpace(q, end);
        if (q == end)
            return nullptr;
        if (*q != '=')
            return abandon();
        q = skipSpace(q + 1, end);
        if (q == end)
            return nullptr;
        if (*q != '"' && *q != '\'')
            return abandon();
        const char quote = *q++;
        const char* const valueEnd = findByte(q, end, quote);
        if (valueEnd == nullptr)
            return cleanSoFar(q, end, true, m_text) ? nullptr : abandon();
        for (std::size_t i = 0; i < count; ++i)
            if (sameShort(std::string_view(m_attributeBytes.data() + m_attributeOffsets[2 * i],
                                           m_attributeLengths[i]),
                          std::string_view(attributeName, nameLength)))
                return abandon();
        // A value never decodes to more bytes than it has.
        const auto valueLength = static_cast<std::size_t>(valueEnd - q);
        if (m_attributeBytes.size() < used + nameLength + valueLength + 2)
            m_attributeBytes.resize(
                std::max(2 * m_attributeBytes.size(), used + nameLength + valueLength + 2));
        if (m_attributeOffsets.size() < 2 * count + 2) {
            m_attributeOffsets.resize(2 * count + 2);
            m_attributeLengths.resize(count + 1);
        }
        char* const bytes = m_attributeBytes.data();
        m_attributeOffsets[2 * count] = used;
        m_attributeLengths[count] = nameLength;
        copyShort(bytes + used, attributeName, nameLength);
        used += nameLength;
        bytes[used++] = '\0';
        m_attributeOffsets[2 * count + 1] = used;
        if (plainEnd(q, valueEnd, kValueSpecial) == valueEnd) {
            copyShort(bytes + used, q, valueLength);
            used += valueLength;
        } else {
            m_text.clear();
            if (!decode(q, valueEnd, true, m_text))
                return abandon();
            std::memcpy(bytes + used, m_text.data(), m_text.size());
            used += m_text.size();
        }
        bytes[used++] = '\0';
        ++count;
        q = valueEnd + 1;
    }
    if (m_attributes.size() < 2 * count + 1)
        m_attributes.resize(2 * count + 1);
    for (std::size_t i = 0; i < 2 * count; ++i)
        m_attributes[i] = m_attributeBytes.data() + m_attributeOffsets[i];
    m_attributes[2 * count] = nullptr;
    const std::string_view local = xmlLocalName(written);
    if (empty) {
        m_handler.start(local, m_attributes.data());
        m_handler.end(local);
        if (m_starts.empty())
            m_place = Place::Epilog;
        else
            m_place = Place::Inside;
        return q;
    }
    m_starts.push_back(m_open.size());
    m_open.append(written);
    m_place = Place::Inside;
    m_handler.start(local, m_attributes.data());
    return q;
}

const char* XmlStreamScanner::endTag(const char* p, const char* end) {
    const char* const name = p + 2;
    const char* q = nameEnd(name, end);
    if (q == end)
        return nullptr;
    if (q == name || !nameStart(static_cast<unsigned char>(*name)))
        return abandon();
    const std::string_view written(name, static_cast<size_t>(q - name));
    q = skipSpace(q, end);
    if (q == end)
        return nullptr;
    if (*q != '>' || m_starts.empty())
        return abandon();
    const size_t start = m_starts.back();
    if (!sameShort(std::string_view(m_open).substr(start), written))
        return abandon();
    m_open.resize(start);
    m_starts.pop_back();
    if (m_starts.empty())
        m_place = Place::Epilog;
    m_handler.end(xmlLocalName(written));
    return q + 1;
}

bool XmlStreamScanner::text(const char* p, const char* end) {
    if (plainEnd(p, end, kTextSpecial) == end) {
        m_handler.text(std::string_view(p, static_cast<size_t>(end - p)));
        return true;
    }
    m_text.clear();
    if (!decode(p, end, false, m_text))
        return giveUp();
    m_handler.text(m_text);
    return true;
}

} // namespace dadav
