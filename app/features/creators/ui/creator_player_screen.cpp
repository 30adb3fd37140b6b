// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/creators/ui/creator_player_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/platform/qt_app_lifecycle.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/background/desktop_background_providers.h"
#include "desktop/capture/desktop_capture.h"
#include "desktop/capture/qt_clipboard_image.h"
#include "desktop/channels/host_channels.h"
#include "features/creators/creators_providers.h"
#include "features/creators/ui/youtube_actions_row.h"
#include "features/vazez/vazez_intake.h"
#include "plugins/web_engine_view.h"
#include "shared/frosted_app_bar.h"
#include "shared/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Keeps its one child at 16:9 inside whatever width it is given.
class WideBox final : public QWidget {
public:
    explicit WideBox(QWidget* parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Reparents the child into this box but does not place it; it gets its geometry at the next
    // resize. A second call would replace the remembered child without removing the first.
    void setChild(QWidget* child) {
        m_child = child;
        child->setParent(this);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Whole-number division rounds down: a width of 960 gives 540, and 1000 gives 562.
    [[nodiscard]] int heightForWidth(int width) const override { return width * 9 / 16; }
    [[nodiscard]] QSize sizeHint() const override { return {960, 540}; }

protected:
    // The child is in no layout, so it has to be fitted by hand here. A resize can come before
    // setChild, hence the check.
    void resizeEvent(QResizeEvent*) override {
        if (m_child)
            m_child->setGeometry(rect());
    }

private:
    QWidget* m_child = nullptr;
};

// Returns a function that looks up its services when it is called, not when the screen is built.
// It holds a bare pointer, so the container must outlive it.
CreatorPlayerScreen::Capture desktopCapture(ProviderContainer& container) {
    ProviderContainer* c = &container;
    return [c]() -> QCoro::Task<std::optional<QByteArray>> {
        engine::BinaryMessenger* messenger = readOr(*c, hostMessengerProvider, nullptr);
        const std::shared_ptr<ClipboardImage> clipboard =
            readOr(*c, clipboardImageProvider, std::shared_ptr<ClipboardImage>());
        // Thrown inside the task, so it reaches vazezVideoArea's catch and is shown in the snack
        // bar.
        if (!messenger || !clipboard)
            throw FormatError(capture_text::kUnavailable);
        Clock* clock = readOr(*c, desktopClockProvider, &Clock::system());
        co_return co_await captureDesktopRegion(*messenger, *clock, *clipboard, false);
    };
}

// Takes its arguments by value, so opening a link can finish after the screen has gone.
QCoro::Task<void> openPlayerLink(QString address, UrlOpener opener) {
    (void)co_await openWebAddress(std::move(address), std::move(opener));
}

QUrl siteOrigin() {
    return QUrl(AppConfig::current().siteUrl);
}

} // namespace

// Builds the bar first, then for a valid video id the view, the actions row and the controller.
// With an invalid id m_view and m_controller stay null, so code that can run in both cases must
// check them.
CreatorPlayerScreen::CreatorPlayerScreen(ProviderContainer& container, QString videoId, QString title,
                                         std::optional<CreatorChannel> channel, QWidget* parent,
                                         Services services)
    : QWidget(parent)
    , m_container(container)
    , m_videoId(std::move(videoId))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("creatorPlayerScreen"));
    // An empty capture means the desktop one; the shorter constructor relies on this.
    if (!m_services.capture)
        m_services.capture = desktopCapture(container);
    m_router = readOr(container, routerProvider, std::shared_ptr<Router>());
    // Takes the page on top at this moment as the screen's own, so the screen must be built while
    // its page is on top. routeCurrent compares against this id later.
    if (const std::shared_ptr<Router> router = m_router.lock(); router && router->state().top())
        m_pageId = router->state().top()->id;

    const bool valid = isCreatorVideoId(m_videoId);
    QList<QWidget*> actions;
    if (valid) {
        m_vazez = new QPushButton(QStringLiteral("Vazez video area"), this);
        m_vazez->setObjectName(QStringLiteral("creatorVazez"));
        m_vazez->setAccessibleName(m_vazez->text());
        m_vazez->setProperty("variant", QStringLiteral("text"));
        m_vazez->setIcon(QIcon::fromTheme(QStringLiteral("zoom-select")));
        m_vazez->setToolTip(QStringLiteral("Pause the video, then select the item’s screen area"));
        // A click handler cannot wait for the task, so it runs detached under a name.
        connect(m_vazez, &QPushButton::clicked, this,
                [this] { runDetached(vazezVideoArea(), QStringLiteral("Vazez video area")); });
        actions.append(m_vazez);
    }
    auto* watch = new QToolButton(this);
    watch->setObjectName(QStringLiteral("creatorWatchOnYoutube"));
    watch->setToolTip(QStringLiteral("Watch on YouTube"));
    watch->setAccessibleName(watch->toolTip());
    watch->setIcon(QIcon::fromTheme(QStringLiteral("window-new")));
    watch->setText(QStringLiteral("↗"));
    connect(watch, &QToolButton::clicked, this, [this] {
        QUrl site(AppConfig::current().videoSiteUrl);
        site.setPath(QStringLiteral("/watch"));
        site.setQuery(QStringLiteral("v=") + m_videoId);
        openOutside(site);
    });
    actions.append(watch);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(title, {.actions = actions}, this));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::lg);
    column->setSpacing(14);
    page->addWidget(body, 1);
    // Ends here with the message and the bar; without a view there is nothing to control or listen
    // for.
    if (!valid) {
        auto* wrong = new QLabel(QStringLiteral("That video link looks wrong."), body);
        wrong->setObjectName(QStringLiteral("creatorInvalidVideo"));
        wrong->setAlignment(Qt::AlignCenter);
        wrong->setFont(theme::uiFont(16));
        column->addWidget(wrong, 1);
        return;
    }

    auto* box = new WideBox(body);
    // m_view owns the view, while its widget becomes a child of the box; the destructor therefore
    // releases the view before Qt deletes the child widgets.
    m_view = container.read(webViewFactoryProvider)->create(box);
    box->setChild(m_view->widget());
    column->addWidget(box);
    // Without a known channel the row gets neither a channel id nor a subscribe address.
    column->addWidget(new YoutubeActions(
        container, m_videoId, channel ? std::optional<QString>(channel->id) : std::nullopt,
        channel ? std::optional<QUrl>(channel->subscribeUri()) : std::nullopt, body, m_services.opener));
    // Takes the spare height, so that the box above keeps its 16:9 height.
    column->addStretch();

    const std::shared_ptr<AppLifecycle> lifecycle =
        readOr(container, appLifecycleProvider, std::shared_ptr<AppLifecycle>());
    // Starts from the present lifecycle state, because the signal connected below reports later
    // changes only. Without a lifecycle service the app counts as resumed.
    m_controller = std::make_unique<CreatorPlayerController>(
        container.read(creatorsRepositoryProvider), m_videoId, siteOrigin(),
        lifecycle ? lifecycle->state() : AppLifecycleState::Resumed);
    if (lifecycle) {
        connect(lifecycle.get(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            if (m_controller)
                m_controller->setLifecycle(state);
        });
    }
    QPointer<CreatorPlayerScreen> self(this);
    container.listen(this, desktopMainWindowVisibleProvider,
                     [self](const auto&, const auto& next) {
                         // A missing value counts as visible, so only an explicit false tells the
                         // controller that the window is hidden.
                         if (self && self->m_controller)
                             self->m_controller->setWindowVisible(!next.valueOrNull() || *next.valueOrNull());
                     },
                     {.fireImmediately = true});
    if (const std::shared_ptr<Router> router = m_router.lock()) {
        connect(router.get(), &Router::stateChanged, this, [this] {
            if (m_controller)
                m_controller->setRouteCurrent(routeCurrent());
        });
    }
    // Comes last, so the controller has already been told the lifecycle and window state when it
    // gets the view. Links the controller hands back go through the same check as the watch
    // button.
    m_controller->attach(*m_view, [this](const QUrl& url) { openOutside(url); });
}

// Leaves capture empty for the main constructor to fill and opens links with the system's opener.
CreatorPlayerScreen::CreatorPlayerScreen(ProviderContainer& container, QString videoId, QString title,
                                         std::optional<CreatorChannel> channel, QWidget* parent)
    : CreatorPlayerScreen(container, std::move(videoId), std::move(title), std::move(channel), parent,
                          Services{.capture = {}, .opener = systemUrlOpener()}) {}

CreatorPlayerScreen::~CreatorPlayerScreen() {
    // The controller sends the last report; the view goes after it.
    m_controller.reset();
    // Both resets are written out so that the order does not hang on how the members are declared,
    // and so that it is done before the QWidget destructor deletes the children.
    m_view.reset();
}

// Says yes when it cannot know: no router, no page on top, or no id noted at construction.
// Otherwise, with a noted id of 7, a page 9 on top makes it false. The local shared pointer keeps
// the router alive while top is read.
bool CreatorPlayerScreen::routeCurrent() const {
    const std::shared_ptr<Router> router = m_router.lock();
    const Page* top = router ? router->state().top() : nullptr;
    return !top || m_pageId == 0 || top->id == m_pageId;
}

void CreatorPlayerScreen::openOutside(const QUrl& url) {
    // Only web addresses leave the app; anything else is dropped with a note in the log.
    if (!webAddress(url.toString())) {
        qWarning("Creator player: refused to open a non-web address");
        return;
    }
    // The task gets its own copies of the address and the opener, so closing the screen does not
    // disturb it.
    runDetached(openPlayerLink(url.toString(), m_services.opener), QStringLiteral("Creator player link"));
}

// Marks the player as capturing, takes the picture, opens the intake page with it and restores the
// button once that page closes. The screen can be destroyed during the waits, so self is checked
// before members are used again.
QCoro::Task<void> CreatorPlayerScreen::vazezVideoArea() {
    // The capturing flag doubles as a lock: a second call during a capture returns at once.
    if (!m_controller || m_controller->flags().capturing)
        co_return;
    QPointer<CreatorPlayerScreen> self(this);
    m_controller->setCapturing(true);
    m_vazez->setText(QStringLiteral("Capturing…"));
    m_vazez->setEnabled(false);
    try {
        // Setting the flag alone is not enough; waiting for the sync lets the controller act on it
        // before the picture is taken.
        co_await m_controller->syncPlaybackActivity();
        if (self && routeCurrent()) {
            // The copy must live through the wait: a coroutine lambda reads its captures from the
            // function object, and m_services dies with the screen.
            const Capture capture = m_services.capture;
            std::optional<QByteArray> bytes = co_await capture();
            // The member may have left for another page while selecting, and then the picture is
            // dropped. No bytes also ends the attempt, without a message.
            if (self && bytes && routeCurrent()) {
                if (const std::shared_ptr<Router> router = m_router.lock()) {
                    const VazezIntake intake{.image = std::move(bytes),
                                             .mimeType = QStringLiteral("image/png")};
                    // Waiting for the pushed page to close keeps the capturing flag set while the
                    // member works there.
                    auto closed = router->push(QStringLiteral("/market/vazez"), QVariant::fromValue(intake));
                    (void)co_await closed;
                }
            }
        }
    } catch (const std::exception& e) {
        // The snack bar needs this screen; if it is gone, the failure passes without a message.
        if (self)
            showSnackBar(this, {.text = QStringLiteral("Could not capture the video area: ") +
                                        QString::fromUtf8(e.what())});
    }
    if (!self)
        co_return;
    // Success, no picture and failure all arrive here, so the button cannot stay disabled on a
    // living screen.
    m_controller->setCapturing(false);
    m_vazez->setText(QStringLiteral("Vazez video area"));
    m_vazez->setEnabled(true);
    // Clearing the flag needs a sync of its own. This one is outside the try, so an error here
    // leaves through the detached task and not the snack bar.
    co_await m_controller->syncPlaybackActivity();
}

} // namespace dadav
