// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace dadav {

enum class AppExitResponse { Exit, Cancel };

// The screens that may hold the app open. A veto answers whether the app may exit (it may ask the
// member first); it stays registered while its registration lives. One registry per window.
class CloseVetoRegistry final {
public:
    using Veto = std::function<QCoro::Task<bool>()>;

    class Registration {
    public:
        Registration() = default;
        ~Registration() { reset(); }
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        void reset();

    private:
        friend class CloseVetoRegistry;
        std::weak_ptr<std::vector<std::pair<int, Veto>>> m_list;
        int m_id = 0;
    };

    [[nodiscard]] Registration add(Veto veto);
    [[nodiscard]] int size() const { return static_cast<int>(m_vetoes->size()); }

    // The app's exit request: asks every registered screen, in the order they registered, and
    // stops at the first that refuses. With none registered the answer is Exit. A veto's failure
    // propagates.
    [[nodiscard]] QCoro::Task<AppExitResponse> requestExit();

private:
    std::shared_ptr<std::vector<std::pair<int, Veto>>> m_vetoes =
        std::make_shared<std::vector<std::pair<int, Veto>>>();
    int m_nextId = 1;
};

} // namespace dadav
