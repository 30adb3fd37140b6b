// SPDX-License-Identifier: GPL-3.0-or-later
// The app's texts use straight apostrophes, straight quotation marks and ordinary spaces, except
// the texts listed in typographic_texts.txt, which carry curly marks or non-breaking spaces on
// purpose. A curly mark slips in unseen (an editor's smart quotes, a \u2019 escape), so every
// string literal of the app's sources is read as the compiler reads it and checked against the list.
#include "testing/built_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

struct Literal {
    int line = 0;
    QString text;
    bool operator==(const Literal&) const = default;
};

void PrintTo(const Literal& literal, std::ostream* os) {
    *os << literal.line << ": \"" << literal.text.toStdString() << '"';
}

[[nodiscard]] bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

[[nodiscard]] int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendCodePoint(QByteArray& utf8, char32_t point) {
    utf8 += QString::fromUcs4(&point, 1).toUtf8();
}

// The body of an ordinary literal from just after its opening quote; `at` ends past the closing
// quote. Escapes are decoded as the compiler does: \x and octal escapes are bytes of the UTF-8
// text, \u and \U are code points.
[[nodiscard]] QByteArray readQuoted(const QByteArray& source, qsizetype& at) {
    QByteArray out;
    while (at < source.size() && source[at] != '"') {
        const char c = source[at++];
        if (c != '\\' || at >= source.size()) {
            out += c;
            continue;
        }
        const char e = source[at++];
        if (e == 'x') {
            int value = 0;
            while (at < source.size() && hexValue(source[at]) >= 0)
                value = value * 16 + hexValue(source[at++]);
            out += char(value);
        } else if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int n = 1; n < 3 && at < source.size() && source[at] >= '0' && source[at] <= '7'; ++n)
                value = value * 8 + (source[at++] - '0');
            out += char(value);
        } else if (e == 'u' || e == 'U') {
            char32_t point = 0;
            for (int n = e == 'u' ? 4 : 8; n > 0 && at < source.size(); --n)
                point = point * 16 + char32_t(hexValue(source[at++]));
            appendCodePoint(out, point);
        } else {
            static const QByteArray from = "ntrabfv";
            static const QByteArray to = "\n\t\r\a\b\f\v";
            const qsizetype known = from.indexOf(e);
            out += known >= 0 ? to[known] : e;
        }
    }
    ++at;
    return out;
}

// The string literals of one C++ source, adjacent literals joined, with the line each starts on.
// Comments and character literals are skipped; a quote inside a number is a digit separator.
[[nodiscard]] QList<Literal> stringLiterals(const QByteArray& source) {
    QList<Literal> literals;
    bool joinNext = false;
    int line = 1;
    qsizetype at = 0;
    const auto take = [&](const QByteArray& body, int startLine) {
        const QString text = QString::fromUtf8(body);
        if (joinNext)
            literals.last().text += text;
        else
            literals.append({startLine, text});
        joinNext = true;
    };
    while (at < source.size()) {
        const char c = source[at];
        if (c == '\n') {
            ++line;
            ++at;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (source.mid(at, 2) == "//") {
            at = source.indexOf('\n', at);
            if (at < 0)
                break;
            continue;
        }
        if (source.mid(at, 2) == "/*") {
            const qsizetype end = source.indexOf("*/", at + 2);
            const qsizetype stop = end < 0 ? source.size() : end + 2;
            line += int(source.mid(at, stop - at).count('\n'));
            at = stop;
            continue;
        }
        if (isIdentifierChar(c)) {
            qsizetype end = at;
            while (end < source.size() && isIdentifierChar(source[end]))
                ++end;
            const QByteArray word = source.mid(at, end - at);
            const bool quoteFollows = end < source.size() && (source[end] == '"' || source[end] == '\'');
            static const QList<QByteArray> prefixes = {"u8", "u", "U", "L"};
            static const QList<QByteArray> rawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
            if (quoteFollows && source[end] == '"' && rawPrefixes.contains(word)) {
                const qsizetype open = source.indexOf('(', end + 1);
                const QByteArray close = ')' + source.mid(end + 1, open - end - 1) + '"';
                const qsizetype stop = source.indexOf(close, open);
                const QByteArray body = source.mid(open + 1, stop - open - 1);
                take(body, line);
                line += int(body.count('\n'));
                at = stop + close.size();
                continue;
            }
            if (quoteFollows && prefixes.contains(word)) {
                at = end;
                continue;
            }
            at = end;
            if (quoteFollows && source[end] == '\'' && word.front() >= '0' && word.front() <= '9')
                ++at; // a digit separator
            joinNext = false;
            continue;
        }
        if (c == '"') {
            const int startLine = line;
            ++at;
            take(readQuoted(source, at), startLine);
            while (at < source.size() && isIdentifierChar(source[at]))
                ++at; // a literal operator such as _s
            continue;
        }
        if (c == '\'') {
            ++at;
            while (at < source.size() && source[at] != '\'')
                at += source[at] == '\\' ? 2 : 1;
            ++at;
        } else {
            ++at;
        }
        joinNext = false;
    }
    return literals;
}

// Curly apostrophes and quotation marks, and spaces that do not break.
[[nodiscard]] bool carriesTypographicMark(const QString& text) {
    static const QString marks = u"\u2018\u2019\u201A\u201B\u201C\u201D\u201E\u00A0\u202F\u2007"_s;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return marks.contains(c); });
}

// One text per line between double quotes, so that leading and trailing spaces show; "\n" stands
// for a line break. Lines starting with # are comments.
struct AllowList {
    QSet<QString> texts;
    QStringList malformed;
};

[[nodiscard]] AllowList readAllowList(const QString& path) {
    AllowList list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        list.malformed << u"cannot open "_s + path;
        return list;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.size() < 2 || !line.startsWith(u'"') || !line.endsWith(u'"')) {
            list.malformed << line;
            continue;
        }
        list.texts.insert(line.mid(1, line.size() - 2).replace(u"\\n"_s, u"\n"_s));
    }
    return list;
}

[[nodiscard]] QString shown(QString text) {
    return u'"' + text.replace(u'\n', u"\\n"_s) + u'"';
}

// Test programs and test equipment are left out: their literals are inputs and expectations, and
// a test that expects a text the app no longer shows fails on its own.
[[nodiscard]] bool isAppSource(const QString& relative) {
    return !relative.endsWith(u"_test.cpp"_s) && !relative.startsWith(u"app/testing/"_s);
}

TEST(AppTextsTest, LiteralsAreReadAsTheCompilerReadsThem) {
    struct Case {
        const char* name;
        QByteArray source;
        QList<Literal> expected;
    };
    const QList<Case> cases = {
        {"escapes",
         R"(f("didn\u2019t", "a\"b\\c\n", "\xE2\x80\x99", "\342\200\231");)",
         {{1, u"didn\u2019t"_s}, {1, u"a\"b\\c\n"_s}, {1, u"\u2019"_s}, {1, u"\u2019"_s}}},
        {"prefixes and literal operators",
         "x = u\"one\"_s + QStringLiteral(u8\"two\") + L\"three\";",
         {{1, u"one"_s}, {1, u"two"_s}, {1, u"three"_s}}},
        {"adjacent literals join across lines and comments",
         "QStringLiteral(\"won\\u2019t \" // why\n  /* more */ \"go\");\nf(\"next\");",
         {{1, u"won\u2019t go"_s}, {3, u"next"_s}}},
        {"raw strings keep their bytes",
         "a = R\"x(it's \"so\"\\u2019)x\";\nb = u8R\"(\n\xE2\x80\x9C)\"; \"c\"",
         {{1, u"it's \"so\"\\u2019"_s}, {2, u"\n\u201C"_s}, {3, u"c"_s}}},
        {"comments, characters and digit separators",
         "// \"don\xE2\x80\x99t\"\n/* \"x\" */ c = '\"'; d = u'\\''; n = 1'000'000; s = \"ok\"; return'\"';",
         {{2, u"ok"_s}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringLiterals(c.source), c.expected) << c.name;
}

TEST(AppTextsTest, MarksThatCountAreCurlyQuotesAndNonBreakingSpaces) {
    EXPECT_TRUE(carriesTypographicMark(u"didn\u2019t"_s));
    EXPECT_TRUE(carriesTypographicMark(u"Delete \u201C"_s));
    EXPECT_TRUE(carriesTypographicMark(u"10\u00A0mm"_s));
    EXPECT_FALSE(carriesTypographicMark(u"didn't \"x\" \u2014 Saving\u2026 1\u20132"_s));
}

TEST(AppTextsTest, TheAppsTextsUseStraightMarksExceptTheListedOnes) {
    const QString root = test::builtFile(QStringLiteral(DADAV_SOURCE_ROOT));
    ASSERT_TRUE(QFile::exists(root + u"/app/main/app_entry.cpp"_s)) << root.toStdString();
    const AllowList allowed = readAllowList(root + u"/app/main/typographic_texts.txt"_s);
    EXPECT_TRUE(allowed.malformed.isEmpty()) << allowed.malformed.join(u'\n').toStdString();

    QStringList files;
    for (const QString& top : {u"app"_s, u"host"_s, u"plugins"_s}) {
        QDirIterator it(root + u'/' + top, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
    }
    files.sort();
    ASSERT_GT(files.size(), 500);

    QStringList unlisted;
    QSet<QString> used;
    for (const QString& relative : std::as_const(files)) {
        if (!isAppSource(relative))
            continue;
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        for (const Literal& literal : stringLiterals(file.readAll())) {
            if (!carriesTypographicMark(literal.text))
                continue;
            if (allowed.texts.contains(literal.text))
                used.insert(literal.text);
            else
                unlisted << relative + u':' + QString::number(literal.line) + u' ' + shown(literal.text);
        }
    }
    EXPECT_TRUE(unlisted.isEmpty()) << "Texts with a curly quotation mark or a non-breaking space that "
                                       "app/main/typographic_texts.txt does not list:\n"
                                    << unlisted.join(u'\n').toStdString();

    QStringList stale;
    for (const QString& text : allowed.texts)
        if (!used.contains(text))
            stale << shown(text);
    stale.sort();
    EXPECT_TRUE(stale.isEmpty()) << "Listed texts that no source holds any more:\n"
                                 << stale.join(u'\n').toStdString();
}

} // namespace
} // namespace dadav
