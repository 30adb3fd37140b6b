// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/ui/tutorial_player_screen.h"

#include "core/async/detached.h"
#include "core/platform/app_lifecycle.h"
#include "core/platform/web_view.h"
#include "core/theme/theme.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// The video is at most this wide, so that its text stays in view below it.
constexpr int kPlayerMaxWidth = 960;

// Keeps its one child at 16:9 of the width it is given.
class VideoBox final : public QWidget {
public:
    explicit VideoBox(QWidget* parent)
        : QWidget(parent) {
        // The height stays Preferred so that a layout can follow heightForWidth() instead of
        // stretching the box.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Takes the child over but gives it no geometry; that comes with the box's next resize. The
    // explicit show() is needed because setParent() hides a widget.
    void setChild(QWidget* child) {
        m_child = child;
        m_child->setParent(this);
        m_child->show();
        updateGeometry();
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Whole-number 16:9, rounded down: a width of 960 gives 540.
    [[nodiscard]] int heightForWidth(int width) const override { return width * 9 / 16; }
    [[nodiscard]] QSize sizeHint() const override { return {640, 360}; }

protected:
    // The child's height follows from the width alone, by the same sum as heightForWidth(), so a
    // box of another height does not distort the picture.
    void resizeEvent(QResizeEvent* event) override {
        if (m_child)
            m_child->setGeometry(0, 0, event->size().width(), event->size().width() * 9 / 16);
    }

private:
    // The screen destroys m_view before QWidget deletes this box, so the pointer has to clear
    // itself if the child goes with the view.
    QPointer<QWidget> m_child;
};

// Runs one script and drops its result. The script is taken by value because the coroutine may
// still need it after the caller has returned.
QCoro::Task<void> tellPage(WebView* view, QString script) {
    try {
        (void)co_await view->evaluateScript(std::move(script));
    } catch (const std::exception&) {
        // The page may be gone or still loading; the next change tells it again.
    }
}

} // namespace

// The context is a QPointer tested after the wait: the widget may be gone by the time the opener
// answers, and then a failure stays silent.
QCoro::Task<void> openTutorialVideo(QPointer<QWidget> context, QUrl watchPage, UrlOpener opener) {
    const bool opened = co_await openWebAddress(watchPage.toString(), std::move(opener));
    if (!opened && context)
        showSnackBar(context, {.text = QStringLiteral("Could not open YouTube. Please try again."),
                               .duration = std::chrono::seconds(4)});
}

// Builds the bar, the scrolling column, the video and the text below it. The lifecycle is read
// before the web view is made because the first address already carries the visible state. Without
// a web view factory the box stays empty and the rest of the page still works.
TutorialPlayerScreen::TutorialPlayerScreen(TutorialVideo video, Services services, QWidget* parent)
    : QWidget(parent)
    , m_video(std::move(video))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("TutorialPlayerScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new FrostedAppBar(m_video.title(), this);
    bar->setObjectName(QStringLiteral("tutorialPlayerBar"));
    connect(bar, &FrostedAppBar::backRequested, this, &TutorialPlayerScreen::closeRequested);
    column->addWidget(bar);

    const CentredScroll page = centredScrollColumn(
        kPlayerMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    page.scroll->setObjectName(QStringLiteral("tutorialPlayerPage"));
    // The widget that carries the column, and so the parent for what goes into it.
    QWidget* const host = page.column->parentWidget();
    column->addWidget(page.scroll, 1);
    auto* box = new VideoBox(host);
    box->setObjectName(QStringLiteral("tutorialPlayerVideo"));
    page.column->addWidget(box);

    if (m_services.lifecycle) {
        // The signal reports only later changes, so the present state is read once here. Resumed
        // alone counts as active; any other state makes the page inactive.
        m_playback.appActive = m_services.lifecycle->state() == AppLifecycleState::Resumed;
        connect(m_services.lifecycle.get(), &AppLifecycle::stateChanged, this,
                [this](AppLifecycleState state) {
                    m_playback.appActive = state == AppLifecycleState::Resumed;
                    tell();
                });
    }
    if (m_services.webViews) {
        m_view = m_services.webViews->create(box);
        m_view->setMediaPlaybackWithoutGesture(true);
        m_view->setFullScreenAllowed(true);
        WebViewHandlers handlers;
        // Repeats the state once a load ends, because a script sent earlier may have found no page
        // to run in. The success flag is ignored: tellPage() swallows the error if the page can't
        // take the script.
        handlers.loadFinished = [this](const QUrl&, bool) { tell(); };
        // Sorts each navigation through tutorialNavigation(). Both refusals cancel it;
        // RefuseAndOpenVideo also opens this tutorial's own watch page, not the address that was
        // asked for.
        handlers.navigation = [this](const WebNavigation& navigation) {
            switch (tutorialNavigation(m_services.site, navigation.url, navigation.mainFrame)) {
            case TutorialNavigation::Allow:
                return WebNavigationDecision::Allow;
            case TutorialNavigation::RefuseAndOpenVideo:
                openVideo();
                return WebNavigationDecision::Cancel;
            case TutorialNavigation::Refuse:
                break;
            }
            return WebNavigationDecision::Cancel;
        };
        // A request for a new window is refused in the same way, whatever its address, and opens
        // the watch page instead.
        handlers.newWindow = [this](const QUrl&) {
            openVideo();
            return WebNavigationDecision::Cancel;
        };
        // The handlers go in before load(), so that the first navigation and its end already pass
        // through them.
        m_view->setHandlers(std::move(handlers));
        box->setChild(m_view->widget());
        m_view->load(tutorialPlayerAddress(m_services.site, m_video, m_playback.visible()));
        tell();
    }

    auto* platform = new QLabel(m_video.platformLabel(), host);
    platform->setObjectName(QStringLiteral("tutorialPlayerPlatform"));
    platform->setFont(theme::monoFont(12, QFont::DemiBold));
    platform->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Accent).name()));
    page.column->addWidget(platform);
    auto* title = plainLabel(m_video.title(), host, QStringLiteral("tutorialPlayerTitle"));
    title->setFont(theme::uiFont(24, QFont::Bold));
    page.column->addWidget(title);
    page.column->addWidget(
        plainLabel(m_video.description(), host, QStringLiteral("tutorialPlayerDescription")));
    auto* youtube = new QPushButton(QStringLiteral("Watch on YouTube"), host);
    youtube->setObjectName(QStringLiteral("tutorialPlayerYoutube"));
    youtube->setAccessibleName(youtube->text());
    youtube->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 18));
    theme::setVariant(*youtube, QStringLiteral("outlined"));
    connect(youtube, &QPushButton::clicked, this, &TutorialPlayerScreen::openVideo);
    page.column->addWidget(youtube, 0, Qt::AlignLeft);
    page.column->addStretch(1);
}

// Covers a screen that is destroyed without closePlayer(); after an earlier call this does
// nothing.
TutorialPlayerScreen::~TutorialPlayerScreen() {
    closePlayer();
}

// Works once; later calls return at m_closed. Clearing appActive makes the last message say hidden
// even while the app is in front, and the disconnect keeps a later Resumed from setting it again.
void TutorialPlayerScreen::closePlayer() {
    if (m_closed)
        return;
    m_closed = true;
    m_playback.appActive = false;
    tell();
    if (m_services.lifecycle)
        disconnect(m_services.lifecycle.get(), nullptr, this, nullptr);
}

// Tells the page only when routeCurrent changes, so a repeated show event sends nothing.
void TutorialPlayerScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_playback.routeCurrent) {
        m_playback.routeCurrent = true;
        tell();
    }
}

void TutorialPlayerScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Covered by another page (or the window minimised): the page is told it is out of sight.
    if (m_playback.routeCurrent && !isVisible()) {
        m_playback.routeCurrent = false;
        tell();
    }
}

// Sends the state as it is at the moment of the call, without waiting for the page. Every change
// of m_playback after construction has to be followed by this call, or the page keeps the old
// state.
void TutorialPlayerScreen::tell() {
    if (!m_view)
        return;
    runDetached(tellPage(m_view.get(), tutorialPlaybackScript(m_playback.visible(), m_services.embedOrigin)),
                QStringLiteral("tutorial player"));
}

// The screen passes itself as the context, so the snack bar appears here if the screen still
// exists when opening fails.
void TutorialPlayerScreen::openVideo() {
    runDetached(openTutorialVideo(this, m_video.youtubeUri(), m_services.opener),
                QStringLiteral("tutorial player"));
}

} // namespace dadav
