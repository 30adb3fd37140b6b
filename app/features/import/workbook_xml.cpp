// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_xml.h"

#include "core/errors/errors.h"

#include <expat.h>

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dadav {

namespace {

// Deeper trees than any workbook part has are refused, so that walking them cannot exhaust the stack.
constexpr int kMaxXmlDepth = 256;

// Covers the space and the run 0x09 to 0x0D, which is tab, line feed, vertical tab, form feed and
// carriage return.
bool asciiSpace(unsigned char b) {
    return b == 0x20 || (b >= 0x09 && b <= 0x0D);
}

// The multi-byte white space characters a "\s" matches, as UTF-8.
bool unicodeSpace(const unsigned char* s, int length) {
    // Length 2 is passed only for the lead byte 0xC2. Every other lead comes with three collected
    // bytes, so reading s[2] below stays inside what was filled.
    if (length == 2)
        return s[0] == 0xC2 && s[1] == 0xA0;
    if (s[0] == 0xE1)
        return s[1] == 0x9A && s[2] == 0x80;
    // These are U+2000 to U+200A, U+2028, U+2029, U+202F and, under 0x81, U+205F.
    if (s[0] == 0xE2)
        return (s[1] == 0x80 && (s[2] <= 0x8A || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF)) ||
               (s[1] == 0x81 && s[2] == 0x9F);
    if (s[0] == 0xE3)
        return s[1] == 0x80 && s[2] == 0x80;
    // U+FEFF, the byte order mark, counts as white space here as well.
    if (s[0] == 0xEF)
        return s[1] == 0xBB && s[2] == 0xBF;
    return false;
}

} // namespace

// Both checks keep their progress in members, so a chunk may end anywhere, even inside a character
// or a keyword. Each check stops for good once it has found its reason to refuse.
void XmlPartGuard::feed(const char* data, std::int64_t size) {
    if (size <= 0)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (!m_badUtf8)
        feedUtf8(p, p + size);
    if (!m_declaration)
        feedDeclarations(p, p + size);
    // Has to follow feedDeclarations, which still needs the last byte of the chunk before. This is
    // how "<" at the end of one chunk and "!" at the start of the next are joined.
    m_previous = p[size - 1];
}

// The lead byte sets how many continuation bytes must follow and the range of the first of them. A
// sequence cut by the end of a chunk resumes in the else branch on the next call.
void XmlPartGuard::feedUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (m_need == 0) {
            // Runs of ASCII, 32 bytes at a time, then eight.
#if defined(__SSE2__)
            while (end - p >= 32) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                // The mask gathers the top bit of each byte, which is clear in ASCII. Any set bit
                // leaves the exact position to the narrower loops below.
                if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
                    break;
                p += 32;
            }
#endif
            while (end - p >= 8) {
                std::uint64_t word;
                // Copying avoids an unaligned read. The mask treats all eight bytes alike, so byte
                // order does not matter.
                std::memcpy(&word, p, 8);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                p += 8;
            }
            // The block loops may have used up the chunk exactly, and then there is no byte left
            // to read.
            if (p >= end)
                return;
            const unsigned char b = *p++;
            if (b < 0x80)
                continue;
            m_low = 0x80;
            m_high = 0xBF;
            // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
            if (b >= 0xC2 && b <= 0xDF) {
                m_need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                m_need = 2;
                // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED
                // one above 0x9F would be a surrogate (U+D800 to U+DFFF).
                if (b == 0xE0)
                    m_low = 0xA0;
                else if (b == 0xED)
                    m_high = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                m_need = 3;
                // After 0xF0 a second byte below 0x90 is overlong, and after 0xF4 one above 0x8F
                // would pass U+10FFFF.
                if (b == 0xF0)
                    m_low = 0x90;
                else if (b == 0xF4)
                    m_high = 0x8F;
            } else {
                m_badUtf8 = true;
                return;
            }
        } else {
            const unsigned char b = *p++;
            if (b < m_low || b > m_high) {
                m_badUtf8 = true;
                return;
            }
            // Only the second byte of a sequence can have a narrowed range, so the full one is
            // restored for the rest.
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
        }
    }
}

// Takes one byte in state 1 or 2. For "<! entity" the space is skipped, "e" sets m_entity with
// m_matched at 1, and "y" brings it to 6, which sets m_declaration. "<!--" and "<![CDATA[" fall
// back to idle at their first byte after "<!".
bool XmlPartGuard::stepDeclaration(unsigned char b) {
    static constexpr char kDoctype[] = "DOCTYPE";
    static constexpr char kEntity[] = "ENTITY";
    if (m_state == 1) {
        if (m_spaceNeed > 0) {
            m_space[m_spaceLength++] = b;
            if (--m_spaceNeed > 0)
                return true;
            if (!unicodeSpace(m_space, m_spaceLength))
                m_state = 0;
            return true;
        }
        if (asciiSpace(b))
            return true;
        // These are the lead bytes unicodeSpace knows. The character is collected before it is
        // judged, since its remaining bytes may only come with the next chunk.
        if (b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF) {
            m_space[0] = b;
            m_spaceLength = 1;
            m_spaceNeed = b == 0xC2 ? 1 : 2;
            return true;
        }
        const char upper = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
        // The two keywords differ in their first letter, so at most one flag is set from here on.
        m_doctype = upper == 'D';
        m_entity = upper == 'E';
        m_matched = 1;
        m_state = m_doctype || m_entity ? 2 : 0;
        return true;
    }
    const char upper = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
    // The flag is tested before the keyword is indexed, and a full match leaves state 2, so
    // m_matched never runs past the end of either word.
    m_doctype = m_doctype && kDoctype[m_matched] == upper;
    m_entity = m_entity && kEntity[m_matched] == upper;
    ++m_matched;
    // The match counts as soon as the last letter arrives, whatever follows it.
    if ((m_doctype && m_matched == 7) || (m_entity && m_matched == 6)) {
        m_declaration = true;
        m_state = 0;
    } else if (!m_doctype && !m_entity) {
        m_state = 0;
    }
    return true;
}

void XmlPartGuard::feedDeclarations(const unsigned char* p, const unsigned char* end) {
    const unsigned char* begin = p;
    while (p < end && !m_declaration) {
        if (m_state != 0) {
            stepDeclaration(*p++);
            continue;
        }
        // Searches for "!" rather than "<" because every tag has a "<", while "!" is rare, so
        // memchr can skip long stretches.
        const auto* bang =
            static_cast<const unsigned char*>(std::memchr(p, '!', static_cast<size_t>(end - p)));
        if (bang == nullptr)
            return;
        // Looks back into the buffer instead of tracking "<", so a "<" that stepDeclaration has
        // just consumed still counts, as in "<!<!DOCTYPE".
        const unsigned char before = bang > begin ? bang[-1] : m_previous;
        p = bang + 1;
        if (before == '<') {
            m_state = 1;
            m_spaceNeed = 0;
            m_spaceLength = 0;
        }
    }
}

// A nonzero m_need means the part ended inside a character. That can only be judged after the last
// chunk, which is why refused() does not look at it.
void XmlPartGuard::finish() const {
    if (m_badUtf8 || m_need != 0)
        throw FormatError("Workbook XML is not valid UTF-8.");
    if (m_declaration)
        throw FormatError(kWorkbookDeclarationsText);
}

std::optional<QString> XmlElement::attribute(QStringView written) const {
    for (const auto& [key, value] : attributes)
        if (key == written)
            return value;
    return std::nullopt;
}

std::optional<QString> XmlElement::attributeByLocalName(QStringView local) const {
    for (const auto& [key, value] : attributes) {
        // Without a colon the index is -1, so mid(0) compares the whole key. For "r:id" it is 1
        // and "id" is compared.
        const qsizetype colon = key.lastIndexOf(u':');
        if (QStringView(key).mid(colon + 1) == local)
            return value;
    }
    return std::nullopt;
}

namespace {

// Walks depth first, each element before its descendants, which gives document order. The starting
// element itself is not tested, and matches nested inside a match are collected too.
void collectElements(const XmlElement& element, QStringView local, std::vector<const XmlElement*>& out,
                     bool firstOnly) {
    for (const auto& item : element.content) {
        if (!item.element)
            continue;
        if (item.element->local == local) {
            out.push_back(item.element.get());
            if (firstOnly)
                return;
        }
        collectElements(*item.element, local, out, firstOnly);
        // Ends the search at every level once a deeper call has found a match. This relies on
        // `out` being empty when the search starts.
        if (firstOnly && !out.empty())
            return;
    }
}

void collectText(const XmlElement& element, QString& out) {
    for (const auto& item : element.content) {
        if (item.element)
            collectText(*item.element, out);
        else
            out += item.text;
    }
}

} // namespace

std::vector<const XmlElement*> XmlElement::elements(QStringView local) const {
    std::vector<const XmlElement*> out;
    collectElements(*this, local, out, false);
    return out;
}

const XmlElement* XmlElement::firstElement(QStringView local) const {
    std::vector<const XmlElement*> out;
    collectElements(*this, local, out, true);
    return out.empty() ? nullptr : out.front();
}

const XmlElement* XmlElement::firstChild(QStringView local) const {
    for (const auto& item : content)
        if (item.element && item.element->local == local)
            return item.element.get();
    return nullptr;
}

QString XmlElement::innerText() const {
    QString out;
    collectText(*this, out);
    return out;
}

namespace {

// Reads the code and line from the parser, so it must run before the parser is freed. Callers free
// it during unwinding, when the message is already built.
[[noreturn]] void throwParserError(XML_Parser parser) {
    throw FormatError(std::string("Invalid workbook XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ".");
}

// The encoding given here overrides the one a document declares, so expat reads the bytes as the
// same UTF-8 that XmlPartGuard checks.
XML_Parser makeParser() {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        throw FormatError("Could not start the XML parser.");
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

// `open` is the path from the document node to the innermost open element. Its raw pointers stay
// valid while content vectors grow, because each element lives in its own heap allocation.
struct TreeBuilder {
    XML_Parser parser = nullptr;
    std::unique_ptr<XmlElement> root; // a document node holding the root element
    std::vector<XmlElement*> open;
    bool tooDeep = false;

    static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<TreeBuilder*>(user);
        // `open` also holds the document node, so 256 nested elements are accepted and the 257th
        // is refused.
        if (self->open.size() > kMaxXmlDepth) {
            self->tooDeep = true;
            // Stops through the parser and leaves a flag, so that no exception has to pass through
            // expat's C frames.
            XML_StopParser(self->parser, XML_FALSE);
            return;
        }
        auto element = std::make_unique<XmlElement>();
        element->name = QString::fromUtf8(name);
        element->local = QString::fromUtf8(xmlLocalName(name));
        for (const XML_Char** a = attributes; *a != nullptr; a += 2)
            element->attributes.emplace_back(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
        // Taken before the move below empties `element`.
        XmlElement* raw = element.get();
        self->open.back()->content.push_back({std::move(element), {}});
        self->open.push_back(raw);
    }
    static void onEnd(void* user, const XML_Char*) { static_cast<TreeBuilder*>(user)->open.pop_back(); }
    static void onText(void* user, const XML_Char* s, int length) {
        auto* self = static_cast<TreeBuilder*>(user);
        auto& content = self->open.back()->content;
        // Expat may deliver one run of text in several calls. Joining them keeps the text between
        // two tags in a single item.
        if (!content.empty() && !content.back().element)
            content.back().text += QString::fromUtf8(s, length);
        else
            content.push_back({nullptr, QString::fromUtf8(s, length)});
    }
};

} // namespace

std::unique_ptr<XmlElement> parseXmlPart(const QByteArray& bytes) {
    TreeBuilder builder;
    builder.root = std::make_unique<XmlElement>();
    builder.open.push_back(builder.root.get());
    XML_Parser parser = makeParser();
    builder.parser = parser;
    struct Free {
        XML_Parser p;
        ~Free() { XML_ParserFree(p); }
    } free{parser};
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &TreeBuilder::onStart, &TreeBuilder::onEnd);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::onText);
    const XML_Status status = XML_Parse(parser, bytes.constData(), static_cast<int>(bytes.size()), XML_TRUE);
    // Tested before the status, because stopping the parser also makes XML_Parse report an error,
    // and its message would hide the real reason.
    if (builder.tooDeep)
        throw FormatError("Workbook XML is nested too deeply.");
    if (status != XML_STATUS_OK)
        throwParserError(parser);
    // The caller receives the unnamed document node, with the part's root element among its
    // content.
    return std::move(builder.root);
}

struct XmlStreamParser::Impl {
    XML_Parser parser = nullptr;
    XmlStreamHandler* handler = nullptr;
    XmlStreamParser* owner = nullptr;

    // The local name in one pass, without strlen and rfind: this runs for every element.
    static std::string_view local(const char* name) {
        // `start` moves past each colon met, so the last one wins. The view points into the
        // parser's own name and is good only during the callback.
        const char* start = name;
        const char* p = name;
        for (; *p != 0; ++p)
            if (*p == ':')
                start = p + 1;
        return std::string_view(start, static_cast<size_t>(p - start));
    }
    static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Impl*>(user)->handler->start(local(name), attributes);
    }
    static void onEnd(void* user, const XML_Char* name) {
        static_cast<Impl*>(user)->handler->end(local(name));
    }
    static void onText(void* user, const XML_Char* s, int length) {
        static_cast<Impl*>(user)->handler->text(std::string_view(s, static_cast<size_t>(length)));
    }
};

// Only the handler's address is kept, so it must outlive the parser. Expat holds the address of
// the Impl, which stays fixed on the heap.
XmlStreamParser::XmlStreamParser(XmlStreamHandler& handler)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->parser = makeParser();
    m_impl->handler = &handler;
    m_impl->owner = this;
    XML_SetUserData(m_impl->parser, m_impl.get());
    XML_SetElementHandler(m_impl->parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(m_impl->parser, &Impl::onText);
}

XmlStreamParser::~XmlStreamParser() {
    XML_ParserFree(m_impl->parser);
}

void XmlStreamParser::feed(const char* data, std::int64_t size, bool last) {
    if (m_stopped)
        return;
    // An empty last chunk still needs one pass, so that expat can report a document that was never
    // completed. An empty chunk that is not the last does nothing.
    while (size > 0 || last) {
        // XML_Parse takes an int length, so larger chunks are cut at 1 GiB. A last chunk of 2.5
        // GiB goes in as three slices, and only the third is final.
        const int slice = static_cast<int>(std::min<std::int64_t>(size, 1 << 30));
        const bool final = last && slice == size;
        const XML_Status status = XML_Parse(m_impl->parser, data, slice, final ? XML_TRUE : XML_FALSE);
        // Tested before the status, since a stop asked for by the handler also comes back as an
        // error and must not be thrown.
        if (m_stopped)
            return;
        if (status != XML_STATUS_OK)
            throwParserError(m_impl->parser);
        data += slice;
        size -= slice;
        // With `last` set the loop condition stays true, so the final slice has to leave here.
        if (final)
            return;
    }
}

void XmlStreamParser::stop() {
    m_stopped = true;
    XML_StopParser(m_impl->parser, XML_FALSE);
}

} // namespace dadav
