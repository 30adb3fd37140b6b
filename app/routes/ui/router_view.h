// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/router/navigation_state.h"
#include "routes/ui/screen_registry.h"

#include <QHash>
#include <QStackedWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dadav {

class ProviderContainer;
class Router;
struct Route;

// Shows what the router's navigators hold: the shell (one page stack per branch, each a
// QStackedWidget that keeps its screens while another branch is shown) or the root navigator's
// pages above it. A page keeps its screen for as long as it stays on its stack. Back (Alt+Left, the
// mouse's back button, and Escape that no control inside took) pops where the router can pop; a
// page's back control (PageBackEvent) does the same, or goes to the vault when there is nothing to
// pop. A leave guard's notice shows as a snack bar.
// Keys: "routerView", "homeShell", "shellBranch0" ... "shellBranch5".
class RouterView final : public QStackedWidget {
    Q_OBJECT

public:
    // What the view shows in the shell's place: a frame made around the shell's stack, which it
    // takes in (its parent becomes the frame or one of its children).
    using ShellFrame = std::function<QWidget*(QStackedWidget& shell, Router& router,
                                              ProviderContainer& container, QWidget* parent)>;

    // Without a frame the shell's stack is shown bare. The frame is made when the shell is first
    // shown (behind the sign-in screen nothing of it is needed), or at once with `frameAtOnce`, for
    // a start that will show the shell: the frame is then on the first frame, its branch after it.
    RouterView(std::shared_ptr<Router> router, ProviderContainer& container, ScreenRegistry screens,
               QWidget* parent = nullptr, const ShellFrame& frame = {}, bool frameAtOnce = false);
    ~RouterView() override;

    [[nodiscard]] Router& router() const { return *m_router; }
    // The screen of the page in view.
    [[nodiscard]] QWidget* currentScreen() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Shown {
        std::uint64_t id = 0;
        QWidget* screen = nullptr;
        QString name;
        const Route* route = nullptr;
    };
    void sync();
    void makeShellFrame();
    void syncStack(QStackedWidget& stack, std::vector<Shown>& shown, const std::vector<Page>& pages);
    void back();
    void pageBack();

    std::shared_ptr<Router> m_router;
    ProviderContainer& m_container;
    ScreenRegistry m_screens;
    QStackedWidget* m_shell = nullptr;
    ShellFrame m_frame;              // until the frame is made
    QWidget* m_shellFrame = nullptr; // the shell's stack, or the frame around it
    QStackedWidget* m_root = nullptr;
    std::vector<QStackedWidget*> m_branchStacks;
    std::vector<std::vector<Shown>> m_branchShown;
    std::vector<Shown> m_rootShown;
    bool m_branchesAfterFirstFrame = false; // a frame made at once shows alone on the first frame
};

} // namespace dadav
