// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

namespace dadav {

class BackendClient;

// The stream-game view of a wheel window ("wheelOverlay", "wheel", "draw" or "numbers"). For now a
// stand-in that names its kind and token.
class WheelPresentation final : public QWidget {
public:
    WheelPresentation(BackendClient& client, QString token, QString kind, QWidget* parent = nullptr);

    [[nodiscard]] BackendClient& client() const { return m_client; }
    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] const QString& kind() const { return m_kind; }

private:
    BackendClient& m_client;
    QString m_token;
    QString m_kind;
};

} // namespace dadav
