// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/ui/youtube_actions_row.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/qt_app_lifecycle.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/creators/creators_providers.h"
#include "shared/accessible_buttons.h"
#include "shared/flow_layout.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Draws a YoutubeActionsController as a row of buttons with a status line and a message below. The
// constructor lays out the empty widgets, subscribes to the viewer, the connection status and the
// app lifecycle, then calls rebuild() to create the controller for the current viewer. Each
// `changed` signal from the controller runs render(), which replaces all the buttons. A click goes
// back to the controller as an action or opens a link outside the app.
YoutubeActions::YoutubeActions(ProviderContainer& container, QString videoId,
                               std::optional<QString> channelId, std::optional<QUrl> subscribeLink,
                               QWidget* parent, UrlOpener opener)
    : QWidget(parent)
    , m_container(container)
    , m_videoId(std::move(videoId))
    , m_channelId(std::move(channelId))
    , m_subscribeLink(std::move(subscribeLink))
    , m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("youtubeActions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    m_row = new QWidget(this);
    (void)new FlowLayout(m_row, 10, 6);
    column->addWidget(m_row);
    for (QLabel** label : {&m_status, &m_message}) {
        *label = new QLabel(this);
        (*label)->setWordWrap(true);
        (*label)->setAlignment(Qt::AlignHCenter);
        (*label)->setFont(theme::uiFont(13));
        column->addWidget(*label);
    }
    m_status->setObjectName(QStringLiteral("youtubeStatus"));
    m_message->setObjectName(QStringLiteral("youtubeMessage"));
    // Lets a listener that is called late find null instead of a destroyed widget.
    QPointer<YoutubeActions> self(this);
    container.listen(this, creatorsViewerProvider, [self](const auto&, const auto&) {
        if (self)
            self->rebuild();
    });
    container.listen(this, youtubeConnectionProvider, [self](const auto&, const auto& next) {
        // Two levels of absence collapse here: no value yet (loading or failed) and a value that
        // is itself empty both reach the controller as no connection.
        if (self && self->m_controller)
            self->m_controller->setConnection(next.valueOrNull() ? *next.valueOrNull() : std::nullopt);
    });
    const std::shared_ptr<AppLifecycle> lifecycle =
        readOr(container, appLifecycleProvider, std::shared_ptr<AppLifecycle>());
    if (lifecycle) {
        connect(lifecycle.get(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (state == AppLifecycleState::Resumed && m_controller)
                m_controller->resumed();
        });
    }
    // Comes last because it renders, and render() needs m_row, m_status and m_message to exist.
    rebuild();
}

YoutubeActions::~YoutubeActions() = default;

// Swaps in a new controller when the viewer differs or none exists yet; the same viewer keeps the
// old one with its finished actions and message. An action still in flight on the replaced
// controller notices through its own QPointer.
void YoutubeActions::rebuild() {
    const std::optional<QString> viewer =
        readOr(m_container, creatorsViewerProvider, std::optional<QString>());
    if (m_controller && viewer == m_viewer)
        return;
    m_viewer = viewer;
    ProviderContainer* container = &m_container;
    const AppConfig config = AppConfig::current();
    // The slash matters when "watch" is resolved against this root: a base path "/a" would give
    // "/watch", while "/a/" gives "/a/watch".
    QUrl videoSite(config.videoSiteUrl.endsWith(u'/') ? config.videoSiteUrl : config.videoSiteUrl + u'/');
    // The callbacks capture the container's address and not this row, so the container has to
    // outlive the controller.
    m_controller = std::make_unique<YoutubeActionsController>(
        YoutubeActionsController::Services{
            .api = m_container.read(apiClientProvider),
            .member =
                [container] { return readOr(*container, creatorsViewerProvider, std::optional<QString>()); },
            .invalidateConnection = [container] { container->invalidate(youtubeConnectionProvider); },
            .videoSite = videoSite,
            .makerSite = QUrl(config.siteUrl),
        },
        viewer, m_videoId, m_channelId, m_subscribeLink);
    // Connected before setConnection() below, whose `changed` signal performs the first render;
    // the other way round the row would stay empty until the next change.
    connect(m_controller.get(), &YoutubeActionsController::changed, this, [this] { render(); });
    const auto connection = readOr(m_container, youtubeConnectionProvider, AsyncValue<std::optional<Json>>());
    m_controller->setConnection(connection.valueOrNull() ? *connection.valueOrNull() : std::nullopt);
}

void YoutubeActions::render() {
    auto* flow = static_cast<FlowLayout*>(m_row->layout());
    while (QLayoutItem* item = flow->takeAt(0)) {
        // Later, since a button's own click may be running this; nameless and hidden meanwhile,
        // so that its key names only the new one.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it leaves its widget alone, which is
        // why the widget is disposed of separately.
        delete item;
    }
    for (const YoutubeActionButton& b : m_controller->buttons()) {
        auto* button = new QPushButton(b.text, m_row);
        button->setObjectName(b.key);
        button->setAccessibleName(accessibleWords(b.text));
        button->setEnabled(b.enabled);
        // One height for the row, so that the text buttons line up with the framed ones.
        button->setMinimumHeight(50);
        switch (b.style) {
        case YoutubeActionButton::Style::Outlined:
            button->setProperty("variant", QStringLiteral("outlined"));
            break;
        case YoutubeActionButton::Style::Text:
            button->setProperty("variant", QStringLiteral("text"));
            break;
        case YoutubeActionButton::Style::Tonal:
            button->setProperty("variant", QStringLiteral("outlined"));
            button->setIcon(QIcon::fromTheme(QStringLiteral("insert-link")));
            break;
        case YoutubeActionButton::Style::Filled:
            break;
        }
        // Outside links carry an empty action and so get neither of these icons.
        if (b.action == u"like")
            button->setIcon(QIcon::fromTheme(QStringLiteral("emblem-favorite")));
        else if (b.action == u"subscribe")
            button->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        // Copies `b`, because the list being looped over is gone by the time of a click. act()
        // emits `changed` before it first waits, so render() can retire this very button during
        // its own click.
        connect(button, &QPushButton::clicked, this, [this, b] {
            if (!b.action.isEmpty())
                runDetached(m_controller->act(b.action, b.id), QStringLiteral("YouTube action"));
            else
                open(b.link);
        });
        flow->addWidget(button);
        // The layout would show it only on the next turn of the event loop; a click can come first.
        button->show();
    }
    const std::optional<QString> line = m_controller->statusLine();
    m_status->setText(line.value_or(QString()));
    // Hidden when there is no line, so that an empty label takes no space in the column.
    m_status->setVisible(line.has_value());
    m_message->setText(m_controller->message().value_or(QString()));
    m_message->setVisible(m_controller->message().has_value());
}

namespace {

// Takes everything by value, since the coroutine can outlive the call that started it. The row may
// be deleted while the browser is being asked, hence the check before the message is set.
QCoro::Task<void> openOrSay(QPointer<YoutubeActions> row, QString address, UrlOpener opener) {
    const bool opened = co_await openWebAddress(std::move(address), std::move(opener));
    if (!opened && row)
        row->controller().setMessage(QStringLiteral("Could not open the link. Try again."));
}

} // namespace

// `link` refers to the clicked button's copy, which a render can destroy, so its text is copied
// into the coroutine.
void YoutubeActions::open(const QUrl& link) {
    runDetached(openOrSay(QPointer<YoutubeActions>(this), link.toString(), m_opener),
                QStringLiteral("YouTube link"));
}

} // namespace dadav
