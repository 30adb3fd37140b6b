// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace dadav {

// The chat output of a "chat" window, read from the web site rather than the backend. For now a
// stand-in that names its kind and token.
class ChatPresentation final : public QWidget {
public:
    explicit ChatPresentation(QString token, QWidget* parent = nullptr);

    [[nodiscard]] const QString& token() const { return m_token; }

private:
    QString m_token;
};

} // namespace dadav
