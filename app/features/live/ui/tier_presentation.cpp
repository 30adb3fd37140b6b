// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/tier_presentation.h"

#include "features/live/ui/presentation_placeholder.h"

namespace dadav {

TierPresentation::TierPresentation(BackendClient& client, QString token, std::optional<QString> audienceToken,
                                   QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_token(std::move(token))
    , m_audienceToken(std::move(audienceToken)) {
    setObjectName(QStringLiteral("tierPresentation"));
    // The token parameter is moved from by now, so the member is read.
    fillPresentationPlaceholder(*this, QStringLiteral("tiers"), m_token);
}

} // namespace dadav
