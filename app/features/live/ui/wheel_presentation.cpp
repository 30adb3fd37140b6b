// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/wheel_presentation.h"

#include "features/live/ui/presentation_placeholder.h"

namespace dadav {

WheelPresentation::WheelPresentation(BackendClient& client, QString token, QString kind, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_token(std::move(token))
    , m_kind(std::move(kind)) {
    setObjectName(QStringLiteral("wheelPresentation"));
    fillPresentationPlaceholder(*this, m_kind, m_token);
}

} // namespace dadav
