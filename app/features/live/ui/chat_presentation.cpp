// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/live/ui/chat_presentation.h"

#include "features/live/ui/presentation_placeholder.h"

namespace dadav {

ChatPresentation::ChatPresentation(QString token, QWidget* parent)
    : QWidget(parent)
    , m_token(std::move(token)) {
    setObjectName(QStringLiteral("chatPresentation"));
    fillPresentationPlaceholder(*this, QStringLiteral("chat"), m_token);
}

} // namespace dadav
