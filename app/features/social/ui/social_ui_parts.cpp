// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/social_ui_parts.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "features/messages/messages_providers.h"
#include "shared/snack_bar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace dadav {

// Shared pieces for the social screens: haptics, failure reports, starting a conversation,
// navigation and a one-line label. Haptics and the router are optional in a window, so both are
// read with a null fallback and tested before use. `messageMember` ties the helpers together: it
// ends in `reportSocialFailure` on an error and in `socialNavigate` on success.
std::shared_ptr<Haptics> socialHaptics(ProviderContainer& container) {
    return readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
}

void reportSocialFailure(const QPointer<QWidget>& screen, const std::shared_ptr<Haptics>& haptics,
                         const QString& area, const std::exception_ptr& error, const QString& sentence) {
    // Logged before anything that depends on the window, so a failure is recorded even when the
    // screen has closed or there are no haptics.
    logUiError(area, error);
    if (haptics)
        runDetached(haptics->error(), QStringLiteral("Error haptic"));
    if (screen)
        showSnackBar(screen.data(), SnackBarRequest{.text = sentence, .error = true});
}

// The arguments other than the container are taken by value because the coroutine outlives the
// caller's expression once it suspends.
QCoro::Task<void> messageMember(QPointer<QWidget> screen, ProviderContainer& container,
                                std::shared_ptr<Haptics> haptics, QString memberId, QString area) {
    if (haptics)
        haptics->selectionClick();
    QString conversation;
    std::exception_ptr failure;
    try {
        // Inside the `try` so that a failure to obtain the repository is reported just like a
        // failed request.
        const auto messages = container.read(messagesRepositoryProvider);
        conversation = co_await messages->startWith(memberId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportSocialFailure(screen, haptics, area, failure, kStartConversationFailed);
        co_return;
    }
    // Done before the screen check: the conversation now exists, so the list is stale even if the
    // member has left the screen.
    container.invalidate(conversationsProvider);
    if (!screen)
        co_return;
    // No location means no navigation; the conversation has still been started.
    if (const auto location = segmentLocation(QStringLiteral("/messages/"), conversation))
        socialNavigate(container, *location, false);
}

ElidedLine::ElidedLine(QString text, QFont font, QColor colour, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_colour(colour) {
    setFont(font);
    setAccessibleName(m_text);
    // Ignoring the width hint keeps a long text from widening the layout, while the height is
    // fixed by the font, for example 16 + 2 = 18.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font).height() + 2);
}

// Needs only a repaint, as neither size policy nor height depends on the text.
void ElidedLine::setText(QString text) {
    m_text = std::move(text);
    setAccessibleName(m_text);
    update();
}

void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    // Cut afresh at each paint from the full `m_text`, so a widened line shows more of it again.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
}

void socialNavigate(ProviderContainer& container, const QString& location, bool push) {
    const auto router = readOr(container, routerProvider, std::shared_ptr<Router>());
    if (!router)
        return;
    if (push)
        (void)router->push(location);
    else
        router->go(location);
}

} // namespace dadav
