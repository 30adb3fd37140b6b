// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/ui/router_view.h"

#include "core/platform/app_environment_providers.h"
#include "core/router/page_arguments.h"
#include "core/router/router.h"
#include "routes/app_routes.h"
#include "shared/frosted_app_bar.h"
#include "shared/snack_bar.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace dadav {

namespace {

// Escape in a field the member is typing into leaves the page's form alone: a stray key must not
// throw away what was typed. Alt+Left still leaves.
bool typingInAField() {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    return false;
}

} // namespace

RouterView::RouterView(std::shared_ptr<Router> router, ProviderContainer& container, ScreenRegistry screens,
                       QWidget* parent, const ShellFrame& frame, bool frameAtOnce)
    : QStackedWidget(parent)
    , m_router(std::move(router))
    , m_container(container)
    , m_screens(std::move(screens))
    , m_frame(frame) {
    setObjectName(QStringLiteral("routerView"));
    m_shell = new QStackedWidget(this);
    m_shell->setObjectName(QStringLiteral("homeShell"));
    const auto branches = m_router->state().branches.size();
    for (std::size_t i = 0; i < branches; ++i) {
        auto* stack = new QStackedWidget(m_shell);
        stack->setObjectName(QStringLiteral("shellBranch%1").arg(i));
        m_shell->addWidget(stack);
        m_branchStacks.push_back(stack);
    }
    m_branchShown.resize(branches);
    m_root = new QStackedWidget(this);
    m_root->setObjectName(QStringLiteral("rootNavigator"));
    m_shellFrame = m_shell;
    addWidget(m_shellFrame);
    addWidget(m_root);
    if (frameAtOnce && m_frame) {
        makeShellFrame();
        // Its branch waits for the first frame, however soon the router has it: made before, its
        // screens would hold that frame back by their building.
        if (!m_container.read(firstFrameDrawnProvider)) {
            m_branchesAfterFirstFrame = true;
            afterFirstFrame(m_container, this, [this] {
                m_branchesAfterFirstFrame = false;
                sync();
            });
        }
    }

    auto* backKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    backKey->setContext(Qt::WindowShortcut);
    connect(backKey, &QShortcut::activated, this, &RouterView::back);
    auto* backButton = new QShortcut(QKeySequence(Qt::Key_Back), this);
    backButton->setContext(Qt::WindowShortcut);
    connect(backButton, &QShortcut::activated, this, &RouterView::back);
    // The mouse's back button reaches whichever screen is under it; the view hears it first.
    qApp->installEventFilter(this);

    connect(m_router.get(), &Router::stateChanged, this, &RouterView::sync);
    connect(m_router.get(), &Router::leaveRefused, this, [this](const QString& notice) {
        showSnackBar(this, SnackBarRequest{.text = notice, .duration = std::chrono::seconds(4)});
    });
    sync();
}

RouterView::~RouterView() {
    qApp->removeEventFilter(this);
}

QWidget* RouterView::currentScreen() const {
    if (currentWidget() == m_root)
        return m_root->currentWidget();
    auto* branch = qobject_cast<QStackedWidget*>(m_shell->currentWidget());
    return branch ? branch->currentWidget() : nullptr;
}

bool RouterView::event(QEvent* event) {
    if (event->type() == PageBackEvent::eventType()) {
        event->accept();
        pageBack();
        return true;
    }
    return QStackedWidget::event(event);
}

void RouterView::keyPressEvent(QKeyEvent* event) {
    // Reaches the view only when no control of the page took it (a field, a list, a sheet).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!typingInAField())
            back();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

bool RouterView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) {
            back();
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void RouterView::back() {
    if (m_router->canPop())
        m_router->pop();
}

void RouterView::pageBack() {
    // A page opened straight (a link, the first page of a branch) still has somewhere to go.
    if (m_router->canPop())
        m_router->pop();
    else if (RouteLocation::parse(m_router->location()).path != QStringLiteral("/vault"))
        popOrGoToVault(*m_router);
}

void RouterView::syncStack(QStackedWidget& stack, std::vector<Shown>& shown, const std::vector<Page>& pages) {
    std::vector<Shown> next;
    next.reserve(pages.size());
    for (const auto& page : pages) {
        const auto kept =
            std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.id == page.id; });
        if (kept != shown.end()) {
            next.push_back(*kept);
            kept->screen = nullptr;
            continue;
        }
        // A replaced page of the same screen at the same place keeps its screen when the screen
        // takes new arguments in place.
        const std::size_t at = next.size();
        if (at < shown.size() && shown[at].screen && shown[at].name == page.description.screen &&
            shown[at].route == page.route &&
            std::none_of(pages.begin(), pages.end(), [&](const Page& p) { return p.id == shown[at].id; })) {
            if (auto* receiver = dynamic_cast<ReceivesPageArguments*>(shown[at].screen)) {
                next.push_back({page.id, shown[at].screen, page.description.screen, page.route});
                shown[at].screen = nullptr;
                receiver->receivePageArguments(page.description.arguments);
                continue;
            }
        }
        QWidget* screen = m_screens.make(page.description, m_container, &stack);
        stack.addWidget(screen);
        next.push_back({page.id, screen, page.description.screen, page.route});
    }
    for (const auto& gone : shown) {
        if (gone.screen) {
            stack.removeWidget(gone.screen);
            gone.screen->deleteLater();
        }
    }
    shown = std::move(next);
    if (!shown.empty())
        stack.setCurrentWidget(shown.back().screen);
}

void RouterView::makeShellFrame() {
    const ShellFrame frame = std::exchange(m_frame, {});
    removeWidget(m_shell);
    m_shellFrame = frame(*m_shell, *m_router, m_container, this);
    // The view's stack hid the shell while the sign-in page was in front; in its frame it shows.
    m_shell->show();
    insertWidget(0, m_shellFrame);
}

void RouterView::sync() {
    const NavigationState& state = m_router->state();
    if (state.shellShown && m_frame)
        makeShellFrame();
    if (!m_branchesAfterFirstFrame)
        for (std::size_t i = 0; i < m_branchStacks.size(); ++i)
            syncStack(*m_branchStacks[i], m_branchShown[i], state.branches[i]);
    syncStack(*m_root, m_rootShown, state.root);
    if (state.shellShown)
        m_shell->setCurrentIndex(state.currentBranch);
    setCurrentWidget(state.root.empty() ? m_shellFrame : m_root);
}

} // namespace dadav
