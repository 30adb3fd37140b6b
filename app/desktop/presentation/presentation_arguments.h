// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace dadav {

// The kinds of presentation window, in the order the studio offers them.
inline const QStringList kPresentationKinds{QStringLiteral("wheelOverlay"), QStringLiteral("wheel"),
                                            QStringLiteral("draw"),         QStringLiteral("numbers"),
                                            QStringLiteral("chat"),         QStringLiteral("tiers"),
                                            QStringLiteral("carry"),        QStringLiteral("versus")};

struct PresentationArguments {
    QString kind;
    QString token;
    std::optional<QString> audienceToken; // none when the third argument is empty
};

// True for a show or audience token: 16 to 256 letters, digits, "_" or "-".
[[nodiscard]] bool isPresentationToken(const QString& text);

// Accepts exactly three texts: a kind, a token and an empty text or a token.
[[nodiscard]] std::optional<PresentationArguments> parsePresentationArguments(const QStringList& arguments);

} // namespace dadav
