// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/error_state.h"

#include "core/errors/ui_error_log.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace dadav {

namespace {

// Builds the panel for a failed load and keeps it in step with the online flag. The constructor
// creates the icon, text and button, arranges them as a compact row or a centred block, and
// subscribes to isOnlineProvider last. Each notification runs render(), which turns the flag into
// an ErrorStateContent, stores it and applies it to the widgets. retry() reads that stored
// content, so the button's state and the action follow the same decision.
constexpr int kCompactIcon = 18;
constexpr int kBlockIcon = 40;
constexpr int kButtonIcon = 18;
constexpr int kBlockTextWidth = 420;

} // namespace

// Works from its arguments alone. Offline, the message is dropped: (false, "Couldn't load your
// sales.") gives kErrorStateOfflineText with retry off.
ErrorStateContent errorStateContent(bool online, const QString& message) {
    if (!online)
        return {.icon = ErrorStateIcon::Offline, .text = kErrorStateOfflineText, .retryEnabled = false};
    return {.icon = ErrorStateIcon::Error, .text = message, .retryEnabled = true};
}

// The container is held by reference, so it must outlive the panel; the options are moved in and
// owned.
ErrorState::ErrorState(ProviderContainer& container, ErrorStateOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("errorState"));

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("errorStateIcon"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("errorStateText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setObjectName(QStringLiteral("errorStateRetry"));
    m_retry->setAccessibleName(QStringLiteral("Retry"));
    connect(m_retry, &QPushButton::clicked, this, &ErrorState::retry);

    if (m_options.compact) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::sm,
                                theme::spacing::sm);
        row->setSpacing(theme::spacing::sm);
        m_text->setFont(theme::uiFont(13));
        theme::setVariant(*m_retry, QStringLiteral("text"));
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        // The stretch of 1 gives the text all the spare width, while the icon and Retry keep their
        // own size.
        row->addWidget(m_text, 1);
        row->addWidget(m_retry, 0, Qt::AlignVCenter);
    } else {
        // The block keeps a readable measure, centred in whatever space the screen gives it.
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                  theme::spacing::xxl);
        auto* body = new QWidget(this);
        body->setMaximumWidth(kBlockTextWidth);
        body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        outer->addStretch(1);
        // The stretches are 1, 8 and 1: of 400 pixels the body gets about 320, while of 1000 its
        // share of 800 is cut to 420 and the rest goes to the sides.
        outer->addWidget(body, 8, Qt::AlignVCenter); // takes the space up to its measure
        outer->addStretch(1);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        // The three widgets were created as children of the panel; they move to body because its
        // column lays out body's children.
        m_icon->setParent(body);
        m_text->setParent(body);
        m_retry->setParent(body);
        m_text->setFont(theme::uiFont(15));
        m_text->setAlignment(Qt::AlignHCenter);
        QIcon refresh = makeIcon(Icon::Refresh, theme::color(theme::Role::Background), kButtonIcon);
        // The muted pixmap is the one Qt shows while render() has the button disabled; without it
        // the disabled look would be derived from the Background coloured icon.
        refresh.addPixmap(makeIcon(Icon::Refresh, theme::color(theme::Role::MutedText), kButtonIcon)
                              .pixmap(kButtonIcon, kButtonIcon),
                          QIcon::Disabled);
        m_retry->setIcon(refresh);
        m_retry->setIconSize(QSize(kButtonIcon, kButtonIcon));
        column->addWidget(m_icon, 0, Qt::AlignHCenter);
        column->addWidget(m_text);
        column->addSpacing(theme::spacing::xs);
        column->addWidget(m_retry, 0, Qt::AlignHCenter);
    }

    // Subscribed only after the widgets exist, since render() writes to all three without null
    // checks.
    m_container.listen(this, isOnlineProvider, [this](const auto&, bool online) { render(online); },
                       {.fireImmediately = true});
}

// A panel that first renders offline and then online logs the same failure twice.
void ErrorState::render(bool online) {
    // Every render is a showing of the failure to the member, so each one is logged.
    logUiError(kErrorStateLogArea, m_options.error, m_options.stackTrace);
    m_content = errorStateContent(online, m_options.message);

    const bool offline = m_content.icon == ErrorStateIcon::Offline;
    const int size = m_options.compact ? kCompactIcon : kBlockIcon;
    const QColor colour = theme::color(offline ? theme::Role::MutedText : theme::Role::Error);
    // The pixmap is made anew at each render, for the icon, colour and pixel ratio that apply
    // then.
    m_icon->setPixmap(iconPixmap(offline ? Icon::CloudOff : Icon::Error, colour, size, devicePixelRatioF()));
    m_icon->setAccessibleName(offline ? QStringLiteral("Offline") : QStringLiteral("Error"));
    m_text->setText(m_content.text);
    m_retry->setEnabled(m_content.retryEnabled);
}

void ErrorState::retry() {
    // Stops the action before the haptic too, so a refused retry gives no feedback.
    if (!m_content.retryEnabled)
        return;
    m_container.read(hapticsProvider)->selectionClick();
    if (m_options.onRetry)
        m_options.onRetry();
}

} // namespace dadav
