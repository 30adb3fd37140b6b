// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dadav {

inline constexpr const char* kWorkbookDeclarationsText = "Workbook XML declarations are unsupported.";

// Watches the raw bytes of one XML part as they arrive, before any parser sees them: whether they
// are strict UTF-8, and whether they hold a document type or entity declaration ("<!" and
// DOCTYPE or ENTITY, any case, white space allowed between). `finish` throws the decoder's
// FormatError first, then kWorkbookDeclarationsText.
class XmlPartGuard {
public:
    void feed(const char* data, std::int64_t size);
    void finish() const;
    // Whether what was fed so far is already refused (malformed UTF-8 or a declaration).
    [[nodiscard]] bool refused() const { return m_badUtf8 || m_declaration; }

private:
    void feedUtf8(const unsigned char* p, const unsigned char* end);
    void feedDeclarations(const unsigned char* p, const unsigned char* end);
    bool stepDeclaration(unsigned char byte);

    // UTF-8: continuation bytes still expected, and the allowed range of the next one.
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    bool m_badUtf8 = false;
    // Declarations: 0 idle, 1 after "<!" (white space allowed), 2 inside a keyword.
    int m_state = 0;
    unsigned char m_previous = 0;
    int m_matched = 0;
    bool m_doctype = false;
    bool m_entity = false;
    unsigned char m_space[3] = {};
    int m_spaceLength = 0;
    int m_spaceNeed = 0;
    bool m_declaration = false;
};

// One element of a small XML part: its written name, local name (without prefix), attributes in
// written order and its content (child elements and text, in document order).
struct XmlElement {
    QString name;
    QString local;
    std::vector<std::pair<QString, QString>> attributes;
    struct Content {
        std::unique_ptr<XmlElement> element; // or text
        QString text;
    };
    std::vector<Content> content;

    // The attribute written with exactly this name, or none.
    [[nodiscard]] std::optional<QString> attribute(QStringView written) const;
    // The first attribute whose local name is `local`, or none.
    [[nodiscard]] std::optional<QString> attributeByLocalName(QStringView local) const;
    // Every descendant element with that local name, in document order.
    [[nodiscard]] std::vector<const XmlElement*> elements(QStringView local) const;
    [[nodiscard]] const XmlElement* firstElement(QStringView local) const;
    // The first child element with that local name.
    [[nodiscard]] const XmlElement* firstChild(QStringView local) const;
    // All text and character data below this element.
    [[nodiscard]] QString innerText() const;
};

// Parses a small part that passed XmlPartGuard into a tree; the parser's errors are FormatErrors.
// No document type is ever read and no external resource is ever loaded.
[[nodiscard]] std::unique_ptr<XmlElement> parseXmlPart(const QByteArray& bytes);

// A push parser for parts too large to hold as a tree: the bytes arrive in chunks and the handler
// sees elements as they open and close. The local name of an element (and of the attribute names
// given to the handler) is the part after its last colon.
class XmlStreamHandler {
public:
    virtual ~XmlStreamHandler() = default;
    // `attributes`: null-terminated pairs of written name and value (UTF-8).
    virtual void start(std::string_view local, const char** attributes) = 0;
    virtual void end(std::string_view local) = 0;
    virtual void text(std::string_view utf8) = 0;
};

class XmlStreamParser {
public:
    explicit XmlStreamParser(XmlStreamHandler& handler);
    ~XmlStreamParser();
    XmlStreamParser(const XmlStreamParser&) = delete;
    XmlStreamParser& operator=(const XmlStreamParser&) = delete;

    // Parses one more chunk; a parser error throws FormatError.
    void feed(const char* data, std::int64_t size, bool last);
    // From inside a handler: stop at once; later feeds do nothing.
    void stop();
    [[nodiscard]] bool stopped() const { return m_stopped; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_stopped = false;
};

// Whether a parser's NUL-terminated name is exactly `expected`, by its bytes and length, without a
// strlen: this runs for every attribute of every cell.
[[nodiscard]] inline bool xmlNameIs(const char* name, std::string_view expected) {
    for (const char c : expected)
        if (*name++ != c)
            return false;
    return *name == 0;
}

[[nodiscard]] inline std::string_view xmlLocalName(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace dadav
