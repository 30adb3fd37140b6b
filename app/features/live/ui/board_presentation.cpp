// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/board_presentation.h"

#include "features/live/ui/presentation_placeholder.h"

namespace dadav {

namespace {

// Builds the placeholder widget for the three show boards from one template constructor. The board
// is a compile-time argument that a lookup turns into an object name and a kind; the name
// identifies the widget, and the kind is shown with the token by the shared placeholder filler.
struct BoardNames {
    QString objectName;
    QString kind;
};

BoardNames namesOf(ShowBoard board) {
    switch (board) {
    case ShowBoard::Tiers:
        return {QStringLiteral("tierPresentation"), QStringLiteral("tiers")};
    case ShowBoard::Carry:
        return {QStringLiteral("carryPresentation"), QStringLiteral("carry")};
    case ShowBoard::Versus:
        return {QStringLiteral("versusPresentation"), QStringLiteral("versus")};
    }
    return {};
}

} // namespace

template <ShowBoard Board>
BoardPresentation<Board>::BoardPresentation(BackendClient& client, QString token,
                                            std::optional<QString> audienceToken, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_token(std::move(token))
    , m_audienceToken(std::move(audienceToken)) {
    const BoardNames names = namesOf(Board);
    setObjectName(names.objectName);
    // Pass the member, since the token parameter was already moved from in the initialiser list.
    fillPresentationPlaceholder(*this, names.kind, m_token);
}

// The constructor is defined only in this source, so each board needs its instantiation here;
// without it, code that constructs that view fails to link.
template class BoardPresentation<ShowBoard::Tiers>;
template class BoardPresentation<ShowBoard::Carry>;
template class BoardPresentation<ShowBoard::Versus>;

} // namespace dadav
