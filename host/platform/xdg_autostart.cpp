// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/xdg_autostart.h"

#include "core/io/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <utility>

namespace dadav::host::platform {

namespace {

const QString kEntryName = QStringLiteral("DADAV.desktop");

// Control characters other than line feed, tab and carriage return have no escape in an entry.
bool representable(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || u == 0x7F)
            return false;
    }
    return true;
}

} // namespace

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The characters a desktop entry's string writes as a backslash and a letter (a space only at
// the start, as "\s").
constexpr std::pair<char16_t, char16_t> kEscapes[] = {
    {u'\\', u'\\'}, {u'\n', u'n'}, {u'\t', u't'}, {u'\r', u'r'}};

QString escapeDesktopEntryString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [c](const auto& e) { return c == QChar(e.first); });
        if (escape != std::end(kEscapes))
            out += QLatin1Char('\\') + QChar(escape->second);
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeDesktopEntryString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [next](const auto& e) { return next == QChar(e.second); });
        if (next == u's')
            out += QLatin1Char(' ');
        else if (escape != std::end(kEscapes))
            out += QChar(escape->first);
        else
            out += QLatin1Char('\\') + next;
    }
    return out;
}

QString XdgAutostart::folder() const {
    return m_folder.isEmpty() ? configHome() + QStringLiteral("/autostart") : m_folder;
}

QString XdgAutostart::entryPath() const {
    return folder() + QLatin1Char('/') + kEntryName;
}

QString XdgAutostart::commandFor(const QString& executablePath) const {
    // Inside a quoted argument a backslash, double quote, backtick and dollar sign are taken
    // literally only behind a backslash; a percent sign is a field code unless doubled.
    QString quoted = QStringLiteral("\"");
    for (QChar c : executablePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

RunAtLogin::Read XdgAutostart::read() {
    QFile file(entryPath());
    if (!file.exists())
        return {Result::NotFound, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {Result::Failed, {}};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inEntry = false;
    for (const QString& raw : lines) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        QString value = line.mid(equals + 1);
        while (value.startsWith(QLatin1Char(' ')) || value.startsWith(QLatin1Char('\t')))
            value.remove(0, 1);
        return {Result::Success, unescapeDesktopEntryString(value)};
    }
    // An entry without a command starts nothing of ours.
    return {Result::Success, {}};
}

RunAtLogin::Result XdgAutostart::write(const QString& command) {
    if (!representable(command) || !QDir().mkpath(folder()))
        return Result::Failed;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=DADAV\nExec=") +
                         escapeDesktopEntryString(command) +
                         QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    try {
        writeFileAtomically(toPath(entryPath()), text.toUtf8());
    } catch (const FileSystemError&) {
        return Result::Failed;
    }
    return Result::Success;
}

RunAtLogin::Result XdgAutostart::remove() {
    QFile file(entryPath());
    if (!file.exists())
        return Result::NotFound;
    return file.remove() ? Result::Success : Result::Failed;
}

} // namespace dadav::host::platform
