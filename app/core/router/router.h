// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/future.h"
#include "core/router/navigation_state.h"
#include "core/router/route.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

struct RouterOptions {
    QString initialLocation = QStringLiteral("/");
    GlobalRedirect redirect;
    int redirectLimit = kDefaultRedirectLimit;
    // The page of a location that no route matches, or whose redirects never settle.
    std::function<PageDescription(const RouteLocation&)> errorPage;
};

// The app's router: it resolves locations against its table (global redirect first, then the
// routes' own, synchronous or not) and keeps the navigators' page stacks. A navigation that a newer
// one overtakes while an asynchronous redirect runs is dropped.
class Router final : public QObject {
    Q_OBJECT

public:
    Router(RouteTable table, RouterOptions options, QObject* parent = nullptr);
    ~Router() override;

    [[nodiscard]] const RouteTable& table() const { return m_table; }
    [[nodiscard]] const NavigationState& state() const { return m_state; }
    // The full location of the page in view; empty before the first navigation.
    [[nodiscard]] QString location() const;
    // The routes `location` matches, without running a redirect.
    [[nodiscard]] std::optional<RouteMatch> match(const QString& location) const {
        return m_table.match(location);
    }
    // A navigation waits for an asynchronous redirect.
    [[nodiscard]] bool isNavigating() const { return m_pending > 0; }

    void start() { go(m_options.initialLocation); }
    // Shows `location` with the page stack its routes build.
    void go(const QString& location, QVariant extra = {});
    // Puts the page of `location` on top of the navigator that shows it; the result is the value
    // that page is popped with (an empty value when it goes without one).
    SharedFuture<QVariant> push(const QString& location, QVariant extra = {});
    // Puts the page of `location` in place of the page in view.
    void replace(const QString& location, QVariant extra = {});
    [[nodiscard]] bool canPop() const;
    // Goes back one page, unless a leave guard of the page in view refuses the page below.
    void pop(QVariant result = {});
    // Back one page where there is one, else to `fallback`: how a screen's back button leaves.
    void popOrGo(const QString& fallback);
    // Shows the branch with the pages it had; a branch not shown before opens at its first route.
    void goBranch(int index);
    // Runs the redirects again for the location in view.
    void refresh();
    // Runs again the navigation a leave guard refused last, once the page has let go (after asking
    // the member itself); nothing when there is none.
    void retryRefusedLeave();

Q_SIGNALS:
    void stateChanged();
    // A leave guard kept the page in view; `notice` says why.
    void leaveRefused(const QString& notice);

private:
    enum class Mode { Go, Push, Replace, Refresh };
    using ResultSlot = std::shared_ptr<Completer<QVariant>>;

    void navigate(Mode mode, const QString& location, QVariant extra, ResultSlot result);
    QCoro::Task<void> finishAsync(Mode mode, Resolution resolution, ResultSlot result,
                                  std::uint64_t generation);
    void apply(Mode mode, const Resolution& resolution, ResultSlot result);
    void showStack(const RouteMatch& match, ResultSlot result);
    void showError(Mode mode, const RouteLocation& location, ResultSlot result);
    void pushPage(Page page, int branch);
    // `retry` is kept, when a guard refuses, for retryRefusedLeave.
    [[nodiscard]] bool mayLeaveFor(const RouteMatch& to, std::function<void()> retry);
    [[nodiscard]] Page makePage(const RouteMatch& match, std::size_t chainIndex);
    void replaceStack(std::vector<Page>& stack, std::vector<Page> pages);
    static void release(Page& page, QVariant result = {});

    RouteTable m_table;
    RouterOptions m_options;
    NavigationState m_state;
    std::uint64_t m_nextPageId = 1;
    std::uint64_t m_generation = 0;
    int m_pending = 0;
    std::function<void()> m_refusedLeave;
};

} // namespace dadav
