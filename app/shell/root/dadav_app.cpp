// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/root/dadav_app.h"

#include "core/backend/session_providers.h"
#include "core/offline/offline_access_controller.h"
#include "core/platform/app_environment_providers.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "desktop/background/desktop_background_providers.h"
#include "routes/ui/router_view.h"
#include "shell/home/home_shell.h"
#include "shell/lock/biometric_gate.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

namespace dadav {

namespace {

// Paints the backdrop and says when it was first drawn: the root view's start waits for that.
class RootBackdrop final : public QWidget {
public:
    RootBackdrop(std::function<void()> firstPainted, QWidget* parent)
        : QWidget(parent)
        , m_firstPainted(std::move(firstPainted)) {
        setObjectName(QStringLiteral("rootBackdrop"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(DadavApp::kBackdrop));
        if (auto done = std::exchange(m_firstPainted, {}))
            done();
    }

private:
    std::function<void()> m_firstPainted;
};

} // namespace

DadavApp::DadavApp(ProviderContainer& container, std::optional<RootViewServices> services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("dadavApp"));
    setWindowTitle(QStringLiteral("DADAV"));
    // The one supported locale.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    // Until the backdrop is drawn, what the first frame does not show waits (firstFrameDrawnProvider).
    container.notifier(firstFrameDrawnProvider).setState(false);
    const auto router = container.read(routerProvider);
    // The window's one router opens its first location with its view.
    if (router->location().isEmpty() && !router->isNavigating())
        router->start();
    // The services and their wiring are made at the start (the push service reads the inbox's counts
    // for the badge), which syncs them once for the member of that moment.
    (void)container.listen(this, authStateProvider, [this](const auto&, const auto&) {
        if (m_started)
            m_wiring->syncServices();
    });

    auto* layers = new QStackedLayout(this);
    layers->setStackingMode(QStackedLayout::StackAll);
    layers->setContentsMargins(0, 0, 0, 0);
    // Each part is made in its place, parent first: a finished tree that moves is restyled whole.
    auto* gate = new BiometricGate(container, nullptr, this);
    layers->addWidget(gate);
    // A member signed in from the last session sees the shell's frame on the first frame.
    m_routerView = new RouterView(router, container, appScreens(), gate, homeShellFrame(),
                                  container.read(isSignedInProvider));
    gate->setChild(m_routerView);
    const QPointer<DadavApp> self(this);
    layers->addWidget(new RootBackdrop(
        [self] {
            // On the next turn, once the frame is out.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->startAfterFirstFrame();
            });
        },
        this));
    layers->setCurrentWidget(gate);
    gate->raise();

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_started)
            m_wiring->onForeground();
    });
}

DadavApp::~DadavApp() = default;

void DadavApp::startAfterFirstFrame() {
    if (m_started)
        return;
    m_started = true;
    m_container.notifier(firstFrameDrawnProvider).setState(true);
    // Kept alive while the window exists; their changes need nothing here. Made after the first
    // frame: the first screen does not wait on the network's state or the offline cache.
    (void)m_container.listen(this, offlineAccessControllerProvider, [](const auto&, const auto&) {});
    (void)m_container.listen(this, desktopBackgroundRefreshProvider, [](const auto&, const auto&) {});
    m_wiring = new RootWiring(m_container.read(routerProvider),
                              m_services ? std::move(*m_services) : rootViewServices(m_container), this);
    m_services.reset();
    m_wiring->start();
}

} // namespace dadav
