// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace dadav {

class BackendClient;

// The board of a tier-list show, with the audience's vote block while voting is open. For now a stand-in that
// names its kind and token.
class TierPresentation final : public QWidget {
public:
    TierPresentation(BackendClient& client, QString token, std::optional<QString> audienceToken,
                     QWidget* parent = nullptr);

    [[nodiscard]] BackendClient& client() const { return m_client; }
    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] const std::optional<QString>& audienceToken() const { return m_audienceToken; }

private:
    BackendClient& m_client;
    QString m_token;
    std::optional<QString> m_audienceToken;
};

} // namespace dadav
