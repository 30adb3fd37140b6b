// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace dadav {

class BackendClient;

// The shows whose board takes the audience's block beside the show's token.
enum class ShowBoard {
    Tiers,  // the board of a tier-list show, with the audience's vote block while voting is open
    Carry,  // the carry wall: the carry on air and its audience block
    Versus, // the this-or-that round with its totals and audience block
};

// The view of a show's board. For now a stand-in that names its kind and token; one type a board, so
// that each kind's real view can land in its own specialisation.
template <ShowBoard Board>
class BoardPresentation final : public QWidget {
public:
    BoardPresentation(BackendClient& client, QString token, std::optional<QString> audienceToken,
                      QWidget* parent = nullptr);

    [[nodiscard]] BackendClient& client() const { return m_client; }
    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] const std::optional<QString>& audienceToken() const { return m_audienceToken; }

private:
    BackendClient& m_client;
    QString m_token;
    std::optional<QString> m_audienceToken;
};

extern template class BoardPresentation<ShowBoard::Tiers>;
extern template class BoardPresentation<ShowBoard::Carry>;
extern template class BoardPresentation<ShowBoard::Versus>;

using TierPresentation = BoardPresentation<ShowBoard::Tiers>;
using CarryPresentation = BoardPresentation<ShowBoard::Carry>;
using VersusPresentation = BoardPresentation<ShowBoard::Versus>;

} // namespace dadav
