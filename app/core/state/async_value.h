// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace dadav {

// Thrown by AsyncValue::value() when there is neither a value nor an error yet.
class AsyncValueNotReady : public std::logic_error {
public:
    AsyncValueNotReady()
        : std::logic_error("the asynchronous value is still loading") {}
};

// The state of an asynchronous provider: loading, data or error. A reload keeps what was there
// before (value and error), so a screen can keep showing its list while a refresh runs.
template <typename T>
class AsyncValue {
public:
    enum class Kind { Loading, Data, Error };

    // Loading with nothing known yet.
    AsyncValue() = default;

    [[nodiscard]] static AsyncValue loading() { return AsyncValue(); }
    [[nodiscard]] static AsyncValue data(T value) {
        AsyncValue v;
        v.m_kind = Kind::Data;
        v.m_value.emplace(std::move(value));
        return v;
    }
    [[nodiscard]] static AsyncValue error(std::exception_ptr error) {
        AsyncValue v;
        v.m_kind = Kind::Error;
        v.m_error = std::move(error);
        return v;
    }

    // This state, marked as loading again while keeping the value and error it had ("refreshing").
    [[nodiscard]] AsyncValue asReloading() const {
        AsyncValue v = *this;
        v.m_kind = Kind::Loading;
        return v;
    }
    // An error that keeps the previous value, as a failed refresh does.
    [[nodiscard]] AsyncValue withPreviousValue(const AsyncValue& previous) const {
        AsyncValue v = *this;
        if (v.m_kind == Kind::Error && !v.m_value && previous.m_value)
            v.m_value = previous.m_value;
        return v;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isLoading() const { return m_kind == Kind::Loading; }
    [[nodiscard]] bool isData() const { return m_kind == Kind::Data; }
    [[nodiscard]] bool isError() const { return m_kind == Kind::Error; }
    // Loading again after a value or an error was already known.
    [[nodiscard]] bool isRefreshing() const { return m_kind == Kind::Loading && (m_value || m_error); }
    // A value is known: the current one, or the previous one during a refresh or after a failed one.
    [[nodiscard]] bool hasValue() const { return m_value.has_value(); }
    [[nodiscard]] bool hasError() const { return m_error != nullptr; }

    // The value held (see hasValue), or null.
    [[nodiscard]] const T* valueOrNull() const { return m_value ? &*m_value : nullptr; }
    // The value held, moved out of a state the caller owns (a copy it read), or none.
    [[nodiscard]] std::optional<T> takeValue() && { return std::move(m_value); }
    // The value; rethrows the error in the error state; AsyncValueNotReady when nothing is known.
    [[nodiscard]] const T& value() const {
        if (m_kind == Kind::Error)
            std::rethrow_exception(m_error);
        if (!m_value) {
            if (m_error)
                std::rethrow_exception(m_error);
            throw AsyncValueNotReady();
        }
        return *m_value;
    }
    [[nodiscard]] std::exception_ptr error() const { return m_error; }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) requires std::equality_comparable<T> {
        return a.m_kind == b.m_kind && a.m_value == b.m_value && a.m_error == b.m_error;
    }

private:
    Kind m_kind = Kind::Loading;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// The first error that `values` hold, in the order given; null when none holds one. A screen built
// from several providers shows the first failure.
template <typename... T>
[[nodiscard]] std::exception_ptr firstError(const AsyncValue<T>&... values) {
    std::exception_ptr found;
    ((found = found ? found : values.error()), ...);
    return found;
}

} // namespace dadav
