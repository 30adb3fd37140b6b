// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/versus_presentation.h"

#include "features/live/ui/presentation_placeholder.h"

namespace dadav {

VersusPresentation::VersusPresentation(BackendClient& client, QString token,
                                       std::optional<QString> audienceToken, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_token(std::move(token))
    , m_audienceToken(std::move(audienceToken)) {
    setObjectName(QStringLiteral("versusPresentation"));
    // The token parameter is moved from by now, so the member is read.
    fillPresentationPlaceholder(*this, QStringLiteral("versus"), m_token);
}

} // namespace dadav
