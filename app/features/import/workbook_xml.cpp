// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/workbook_xml.h"

#include "core/errors/errors.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace dadav {

namespace {

// Deeper trees than any workbook part has are refused, so that walking them cannot exhaust the stack.
constexpr int kMaxXmlDepth = 256;

bool asciiSpace(unsigned char b) {
    return b == 0x20 || (b >= 0x09 && b <= 0x0D);
}

// The multi-byte white space characters a "\s" matches, as UTF-8.
bool unicodeSpace(const unsigned char* s, int length) {
    if (length == 2)
        return s[0] == 0xC2 && s[1] == 0xA0;
    if (s[0] == 0xE1)
        return s[1] == 0x9A && s[2] == 0x80;
    if (s[0] == 0xE2)
        return (s[1] == 0x80 && (s[2] <= 0x8A || s[2] == 0xA8 || s[2] == 0xA9 || s[2] == 0xAF)) ||
               (s[1] == 0x81 && s[2] == 0x9F);
    if (s[0] == 0xE3)
        return s[1] == 0x80 && s[2] == 0x80;
    if (s[0] == 0xEF)
        return s[1] == 0xBB && s[2] == 0xBF;
    return false;
}

} // namespace

void XmlPartGuard::feed(const char* data, std::int64_t size) {
    if (size <= 0)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (!m_badUtf8)
        feedUtf8(p, p + size);
    if (!m_declaration)
        feedDeclarations(p, p + size);
    m_previous = p[size - 1];
}

void XmlPartGuard::feedUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (m_need == 0) {
            // Runs of ASCII, eight bytes at a time.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                p += 8;
            }
            if (p >= end)
                return;
            const unsigned char b = *p++;
            if (b < 0x80)
                continue;
            m_low = 0x80;
            m_high = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                m_need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                m_need = 2;
                if (b == 0xE0)
                    m_low = 0xA0;
                else if (b == 0xED)
                    m_high = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                m_need = 3;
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
            m_low = 0x80;
            m_high = 0xBF;
            --m_need;
        }
    }
}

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
        if (b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF) {
            m_space[0] = b;
            m_spaceLength = 1;
            m_spaceNeed = b == 0xC2 ? 1 : 2;
            return true;
        }
        const char upper = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
        m_doctype = upper == 'D';
        m_entity = upper == 'E';
        m_matched = 1;
        m_state = m_doctype || m_entity ? 2 : 0;
        return true;
    }
    const char upper = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
    m_doctype = m_doctype && kDoctype[m_matched] == upper;
    m_entity = m_entity && kEntity[m_matched] == upper;
    ++m_matched;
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
        const auto* bang =
            static_cast<const unsigned char*>(std::memchr(p, '!', static_cast<size_t>(end - p)));
        if (bang == nullptr)
            return;
        const unsigned char before = bang > begin ? bang[-1] : m_previous;
        p = bang + 1;
        if (before == '<') {
            m_state = 1;
            m_spaceNeed = 0;
            m_spaceLength = 0;
        }
    }
}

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
        const qsizetype colon = key.lastIndexOf(u':');
        if (QStringView(key).mid(colon + 1) == local)
            return value;
    }
    return std::nullopt;
}

namespace {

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

[[noreturn]] void throwParserError(XML_Parser parser) {
    throw FormatError(std::string("Invalid workbook XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) +
                      " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ".");
}

XML_Parser makeParser() {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        throw FormatError("Could not start the XML parser.");
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

struct TreeBuilder {
    XML_Parser parser = nullptr;
    std::unique_ptr<XmlElement> root; // a document node holding the root element
    std::vector<XmlElement*> open;
    bool tooDeep = false;

    static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<TreeBuilder*>(user);
        if (self->open.size() > kMaxXmlDepth) {
            self->tooDeep = true;
            XML_StopParser(self->parser, XML_FALSE);
            return;
        }
        auto element = std::make_unique<XmlElement>();
        element->name = QString::fromUtf8(name);
        element->local = QString::fromUtf8(xmlLocalName(name));
        for (const XML_Char** a = attributes; *a != nullptr; a += 2)
            element->attributes.emplace_back(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
        XmlElement* raw = element.get();
        self->open.back()->content.push_back({std::move(element), {}});
        self->open.push_back(raw);
    }
    static void onEnd(void* user, const XML_Char*) { static_cast<TreeBuilder*>(user)->open.pop_back(); }
    static void onText(void* user, const XML_Char* s, int length) {
        auto* self = static_cast<TreeBuilder*>(user);
        auto& content = self->open.back()->content;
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
    if (builder.tooDeep)
        throw FormatError("Workbook XML is nested too deeply.");
    if (status != XML_STATUS_OK)
        throwParserError(parser);
    return std::move(builder.root);
}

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
        while (p < end && !special[static_cast<unsigned char>(*p)])
            ++p;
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
            const auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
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
    m_attributeBytes.clear();
    m_attributeOffsets.clear();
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
        const std::string_view attribute(attributeName, static_cast<size_t>(q - attributeName));
        if (attribute.back() == ':')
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
        const auto* valueEnd = static_cast<const char*>(std::memchr(q, quote, static_cast<size_t>(end - q)));
        if (valueEnd == nullptr)
            return cleanSoFar(q, end, true, m_text) ? nullptr : abandon();
        for (size_t i = 0; i < m_attributeOffsets.size(); i += 2)
            if (std::string_view(m_attributeBytes.data() + m_attributeOffsets[i]) == attribute)
                return abandon();
        m_attributeOffsets.push_back(m_attributeBytes.size());
        m_attributeBytes.append(attribute);
        m_attributeBytes += '\0';
        m_attributeOffsets.push_back(m_attributeBytes.size());
        if (!decode(q, valueEnd, true, m_attributeBytes))
            return abandon();
        m_attributeBytes += '\0';
        q = valueEnd + 1;
    }
    m_attributes.clear();
    for (const size_t offset : m_attributeOffsets)
        m_attributes.push_back(m_attributeBytes.data() + offset);
    m_attributes.push_back(nullptr);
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
    q = skipSpace(q, end);
    if (q == end)
        return nullptr;
    if (*q != '>' || m_starts.empty())
        return abandon();
    const std::string_view written(name, static_cast<size_t>(nameEnd(name, q) - name));
    const size_t start = m_starts.back();
    if (std::string_view(m_open).substr(start) != written)
        return abandon();
    m_open.resize(start);
    m_starts.pop_back();
    if (m_starts.empty())
        m_place = Place::Epilog;
    m_handler.end(xmlLocalName(written));
    return q + 1;
}

bool XmlStreamScanner::text(const char* p, const char* end) {
    const char* plain = p;
    while (plain < end && !kTextSpecial[static_cast<unsigned char>(*plain)])
        ++plain;
    if (plain == end) {
        m_handler.text(std::string_view(p, static_cast<size_t>(end - p)));
        return true;
    }
    m_text.clear();
    if (!decode(p, end, false, m_text))
        return giveUp();
    m_handler.text(m_text);
    return true;
}

struct XmlStreamParser::Impl {
    XML_Parser parser = nullptr;
    XmlStreamHandler* handler = nullptr;
    XmlStreamParser* owner = nullptr;

    // The local name in one pass, without strlen and rfind: this runs for every element.
    static std::string_view local(const char* name) {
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
    while (size > 0 || last) {
        const int slice = static_cast<int>(std::min<std::int64_t>(size, 1 << 30));
        const bool final = last && slice == size;
        const XML_Status status = XML_Parse(m_impl->parser, data, slice, final ? XML_TRUE : XML_FALSE);
        if (m_stopped)
            return;
        if (status != XML_STATUS_OK)
            throwParserError(m_impl->parser);
        data += slice;
        size -= slice;
        if (final)
            return;
    }
}

void XmlStreamParser::stop() {
    m_stopped = true;
    XML_StopParser(m_impl->parser, XML_FALSE);
}

} // namespace dadav
