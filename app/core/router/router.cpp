// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/router.h"

#include "core/async/detached.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace dadav {

namespace {

// Keeps the page stacks of the app: one root stack and one for each shell branch. Calls to go,
// push, replace and refresh meet in navigate, which resolves the redirects, at once or in the
// finishAsync coroutine, and hands the outcome to apply. That adds or swaps a single page, or has
// showStack or showError rebuild the stacks. mayLeaveFor asks the leave guards, and a refusal
// stores the step so that it can be run again. A page may carry a completer for the caller that
// pushed it, and release answers that caller when the page goes.
Q_LOGGING_CATEGORY(lcRouter, "dadav.router")

bool samePage(const Page& a, const Page& b) {
    // The extra is not compared itself; it counts only as far as the description shows it.
    return a.route == b.route && a.match.location.text == b.match.location.text &&
           a.description == b.description;
}

} // namespace

Router::Router(RouteTable table, RouterOptions options, QObject* parent)
    : QObject(parent)
    , m_table(std::move(table))
    , m_options(std::move(options)) {
    // A branch has the same index in the state as in the table. Pages point at routes inside
    // m_table, so the table must stay as it is while they live.
    m_state.branches.resize(m_table.branches().size());
}

Router::~Router() {
    // Whoever awaits a pushed page's result hears that it went.
    for (auto& branch : m_state.branches) {
        for (auto& page : branch)
            release(page);
    }
    for (auto& page : m_state.root)
        release(page);
}

QString Router::location() const {
    const Page* top = m_state.top();
    return top ? top->match.location.text : QString();
}

void Router::go(const QString& location, QVariant extra) {
    navigate(Mode::Go, location, std::move(extra), nullptr);
}

SharedFuture<QVariant> Router::push(const QString& location, QVariant extra) {
    // The completer is shared between the caller's future and the page that gets it, so it
    // outlasts an asynchronous redirect in between.
    auto result = std::make_shared<Completer<QVariant>>();
    navigate(Mode::Push, location, std::move(extra), result);
    return result->future();
}

void Router::replace(const QString& location, QVariant extra) {
    navigate(Mode::Replace, location, std::move(extra), nullptr);
}

void Router::refresh() {
    const Page* top = m_state.top();
    if (!top)
        return;
    // The redirects run again on the location already shown, for instance after what they depend
    // on has changed. The extra goes along so that they see the same request.
    navigate(Mode::Refresh, top->match.location.text, top->match.extra, nullptr);
}

bool Router::canPop() const {
    // Without the shell the last root page must stay. Above the shell even a single root page may
    // go, because the branch is still beneath it.
    if (!m_state.shellShown)
        return m_state.root.size() > 1;
    return !m_state.root.empty() || m_state.branch(m_state.currentBranch).size() > 1;
}

void Router::popOrGo(const QString& fallback) {
    if (canPop())
        pop();
    else
        go(fallback);
}

void Router::pop(QVariant result) {
    if (!canPop())
        return;
    auto& stack = m_state.root.empty() ? m_state.branches[static_cast<std::size_t>(m_state.currentBranch)]
                                       : m_state.root;
    // Going back leaves the page as any other navigation does, so its guards are asked first.
    const Page* below = nullptr;
    // The page that comes into view is the next one in the same stack or, under the only root
    // page, the top of the current branch.
    if (stack.size() > 1)
        below = &stack[stack.size() - 2];
    else if (const auto& branch = m_state.branch(m_state.currentBranch); !branch.empty())
        below = &branch.back();
    if (below && !mayLeaveFor(below->match, [this, result] { pop(result); }))
        return;
    // The page is taken off the stack before its result is completed, so whoever reacts to the
    // result finds the stack already shorter.
    Page page = std::move(stack.back());
    stack.pop_back();
    release(page, std::move(result));
    Q_EMIT stateChanged();
}

void Router::goBranch(int index) {
    if (index < 0 || index >= static_cast<int>(m_state.branches.size()))
        return;
    const auto& branch = m_state.branch(index);
    // A branch without pages, or one behind a hidden shell, has no stack to return to, so it
    // starts at its first route. Otherwise its stack comes back as it was left.
    if (branch.empty() || !m_state.shellShown) {
        go(m_table.branches()[static_cast<std::size_t>(index)].front().path);
        return;
    }
    if (!mayLeaveFor(branch.back().match, [this, index] { goBranch(index); }))
        return;
    for (auto& page : m_state.root)
        release(page);
    m_state.root.clear();
    m_state.currentBranch = index;
    Q_EMIT stateChanged();
}

void Router::navigate(Mode mode, const QString& location, QVariant extra, ResultSlot result) {
    // Each navigation takes a new number, which lets finishAsync see that a later one has
    // overtaken it.
    const auto generation = ++m_generation;
    Resolution resolution = resolveLocation(m_table, m_options.redirect, RouteLocation::parse(location),
                                            std::move(extra), 0, m_options.redirectLimit);
    if (resolution.kind != Resolution::Kind::Asynchronous) {
        apply(mode, resolution, std::move(result));
        return;
    }
    // Counted up here and down once on each way out of finishAsync that still has a router.
    ++m_pending;
    runDetached(finishAsync(mode, std::move(resolution), std::move(result), generation),
                QStringLiteral("Router redirect"));
}

QCoro::Task<void> Router::finishAsync(Mode mode, Resolution resolution, ResultSlot result,
                                      std::uint64_t generation) {
    // The router may be destroyed while the redirect is awaited. After each resumption this
    // pointer is checked before any member is touched.
    QPointer<Router> self(this);
    std::optional<QString> next;
    while (resolution.kind == Resolution::Kind::Asynchronous) {
        try {
            // The redirect is copied out: the task must not depend on the route while it runs.
            const AsyncRouteRedirect redirect = resolution.pending->asyncRedirect;
            RouteMatch match = *resolution.match;
            next = co_await redirect(std::move(match));
        } catch (const std::exception& error) {
            qCWarning(lcRouter) << "A redirect failed:" << error.what();
            next.reset();
            if (self) {
                --self->m_pending;
                if (result)
                    result->complete(QVariant());
            }
            co_return;
        }
        if (!self)
            co_return;
        // A newer navigation has begun meanwhile, so this one must not move the user. Its caller
        // gets an empty result instead of waiting for ever.
        if (generation != m_generation) {
            --m_pending;
            if (result)
                result->complete(QVariant());
            co_return;
        }
        // Both sides are compared in normalised form, so "//shows/" does not count as a move away
        // from "/shows". A real move costs a hop on top of those used: after 3 the next resolution
        // starts at 4, and a chain that mixes both kinds of redirect still meets the limit.
        if (next && RouteLocation::parse(*next).normalised().text != resolution.location.text) {
            resolution =
                resolveLocation(m_table, m_options.redirect, RouteLocation::parse(*next),
                                resolution.match->extra, resolution.hops + 1, m_options.redirectLimit);
        } else {
            // A route with an asynchronous redirect that lets the location stand shows its page.
            resolution.kind =
                resolution.match->leaf().page ? Resolution::Kind::Matched : Resolution::Kind::NotFound;
        }
    }
    --m_pending;
    apply(mode, resolution, std::move(result));
}

void Router::apply(Mode mode, const Resolution& resolution, ResultSlot result) {
    if (resolution.kind != Resolution::Kind::Matched) {
        if (resolution.kind == Resolution::Kind::TooManyHops)
            qCWarning(lcRouter) << "The redirects did not settle";
        showError(mode, resolution.location, std::move(result));
        return;
    }
    const RouteMatch& match = *resolution.match;
    if (mode == Mode::Refresh) {
        // A refresh that ends where it began leaves the pages alone; one that a redirect sends
        // elsewhere goes on as a go.
        if (match.location.text == location())
            return;
        mode = Mode::Go;
    }
    if (mode == Mode::Push && m_state.top()) {
        const bool rootPage = match.branch < 0 || match.leaf().rootNavigator;
        // With no branch, index 0 only keeps the lookup in range; rootPage has already decided
        // that case.
        const bool branchShown =
            m_state.shellShown && !m_state.branch(match.branch < 0 ? 0 : match.branch).empty();
        if (rootPage || branchShown) {
            // A push adds the leaf alone, without pages for its parents: the stack below is where
            // the user came from. If the target's branch is not on show, the code falls through
            // and builds the whole stack, with the result on its top page.
            Page page = makePage(match, match.chain.size() - 1);
            page.result = std::move(result);
            pushPage(std::move(page), rootPage ? -1 : match.branch);
            return;
        }
    }
    if (mode == Mode::Replace && m_state.top()) {
        if (!mayLeaveFor(match, [this, location = match.location.text, extra = match.extra] {
                replace(location, extra);
            }))
            return;
        auto& stack = m_state.root.empty() ? m_state.branches[static_cast<std::size_t>(m_state.currentBranch)]
                                           : m_state.root;
        // Only the top page is swapped if something stays beneath it, either another page or the
        // shell. The sole page of a stack is replaced by building the target's full stack.
        const bool keepsStack = stack.size() > 1 || (&stack == &m_state.root && m_state.shellShown);
        if (keepsStack) {
            Page replaced = std::move(stack.back());
            stack.pop_back();
            release(replaced);
            const bool rootPage = match.branch < 0 || match.leaf().rootNavigator;
            pushPage(makePage(match, match.chain.size() - 1), rootPage ? -1 : match.branch);
            return;
        }
    }
    if (mode != Mode::Push && !mayLeaveFor(match, [this, location = match.location.text,
                                                   extra = match.extra] { go(location, extra); }))
        return;
    showStack(match, std::move(result));
}

void Router::showStack(const RouteMatch& match, ResultSlot result) {
    std::vector<Page> inBranch;
    std::vector<Page> onRoot;
    for (std::size_t i = 0; i < match.chain.size(); ++i) {
        const Route& route = *match.chain[i].route;
        // A route without a page, such as a mere grouping of children, takes no place in the
        // stacks.
        if (!route.page)
            continue;
        Page page = makePage(match, i);
        if (match.branch >= 0 && !route.rootNavigator)
            inBranch.push_back(std::move(page));
        else
            onRoot.push_back(std::move(page));
    }
    // At least one route of the chain must have a page, since back() on an empty vector is
    // undefined. Root pages lie above the branch, so the last of them is the one on top.
    auto& leaf = onRoot.empty() ? inBranch.back() : onRoot.back();
    leaf.result = std::move(result);
    if (match.branch >= 0) {
        replaceStack(m_state.branches[static_cast<std::size_t>(match.branch)], std::move(inBranch));
        m_state.shellShown = true;
        m_state.currentBranch = match.branch;
    } else {
        // Leaving the shell ends its branches: the next member starts with fresh stacks.
        for (auto& branch : m_state.branches)
            replaceStack(branch, {});
        m_state.shellShown = false;
    }
    replaceStack(m_state.root, std::move(onRoot));
    Q_EMIT stateChanged();
}

void Router::showError(Mode mode, const RouteLocation& location, ResultSlot result) {
    Page page;
    page.id = m_nextPageId++;
    // The page has no route and an empty chain, so no leave guard applies to it and leaf() must
    // not be called on its match.
    page.match.location = location;
    if (m_options.errorPage)
        page.description = m_options.errorPage(location);
    page.result = std::move(result);
    if (mode == Mode::Push && m_state.top()) {
        pushPage(std::move(page), -1);
        return;
    }
    // `this->` is needed because the parameter hides the method of the same name.
    if (mode == Mode::Refresh && location.text == this->location())
        return;
    if (!mayLeaveFor(page.match, [this, location = location.text] { go(location); }))
        return;
    for (auto& branch : m_state.branches)
        replaceStack(branch, {});
    m_state.shellShown = false;
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    replaceStack(m_state.root, std::move(pages));
    Q_EMIT stateChanged();
}

void Router::pushPage(Page page, int branch) {
    if (branch < 0) {
        m_state.root.push_back(std::move(page));
    } else {
        // Root pages would cover the new branch page, so they are released and removed first.
        for (auto& above : m_state.root)
            release(above);
        m_state.root.clear();
        m_state.currentBranch = branch;
        m_state.branches[static_cast<std::size_t>(branch)].push_back(std::move(page));
    }
    Q_EMIT stateChanged();
}

void Router::retryRefusedLeave() {
    // The stored step is taken out before it runs. It asks the guards again, and a new refusal can
    // then store its own step without being overwritten.
    if (const std::function<void()> retry = std::exchange(m_refusedLeave, {}))
        retry();
}

bool Router::mayLeaveFor(const RouteMatch& to, std::function<void()> retry) {
    const Page* top = m_state.top();
    if (!top)
        return true;
    for (const auto& entry : top->match.chain) {
        const Route& route = *entry.route;
        // A route that the target also contains is not being left. With a guard on "/shows",
        // moving from "/shows/9" to "/shows/new" does not ask it.
        if (!route.leaveGuard || to.contains(route))
            continue;
        if (const auto notice = route.leaveGuard(top->match, to)) {
            // Stored before the signal, so that a slot may retry straight away.
            m_refusedLeave = std::move(retry);
            Q_EMIT leaveRefused(*notice);
            return false;
        }
    }
    return true;
}

Page Router::makePage(const RouteMatch& match, std::size_t chainIndex) {
    Page page;
    page.id = m_nextPageId++;
    page.route = match.chain[chainIndex].route;
    if (chainIndex + 1 == match.chain.size()) {
        page.match = match;
    } else {
        // A page below the leaf stands for its own part of the path, which is where a pop returns.
        page.match = match;
        // For "/shows/9/edit" the page of "/shows" keeps a chain of one, the location "/shows"
        // without the query, and no id. The parameters are gathered again from the routes that
        // remain; where two share a name, the inner one wins.
        page.match.chain.resize(chainIndex + 1);
        page.match.location = RouteLocation::parse(match.chain[chainIndex].path);
        page.match.params.clear();
        for (const auto& entry : page.match.chain)
            page.match.params.insert(entry.params);
    }
    page.description = page.route->page(page.match);
    return page;
}

void Router::replaceStack(std::vector<Page>& stack, std::vector<Page> pages) {
    // A page that is built again alike keeps its place, and so its screen.
    for (std::size_t i = 0; i < pages.size() && i < stack.size(); ++i) {
        // Only an unbroken run from the bottom is kept. Going from Shows, Show 9 to Shows, Show 4
        // keeps the id of Shows and gives the second place a new one.
        if (!samePage(stack[i], pages[i]))
            break;
        pages[i].id = stack[i].id;
        if (!pages[i].result)
            pages[i].result = std::move(stack[i].result);
        stack[i].result.reset();
    }
    // Kept pages have no completer left by now, so this answers only the callers of pages that go.
    for (auto& page : stack)
        release(page);
    stack = std::move(pages);
}

void Router::release(Page& page, QVariant result) {
    if (page.result) {
        page.result->complete(std::move(result));
        // Dropping the completer makes a second release of the same page do nothing.
        page.result.reset();
    }
}

} // namespace dadav
