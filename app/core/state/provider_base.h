// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace dadav {

// How a provider is named in errors and how long its state lives.
struct ProviderOptions {
    // A static text such as "vaultListProvider"; shown in cycle and disposal errors.
    const char* name = nullptr;
    // Drop the state once nothing listens (after the current event-loop turn).
    bool autoDispose = false;
};

namespace detail {

class ProviderElementBase;

// The argument of one member of a family, compared and hashed by value.
class ArgBase {
public:
    explicit ArgBase(std::size_t hash)
        : m_hash(hash) {}
    virtual ~ArgBase() = default;
    ArgBase(const ArgBase&) = delete;
    ArgBase& operator=(const ArgBase&) = delete;

    [[nodiscard]] std::size_t hash() const { return m_hash; }
    // Only called for two arguments of the same family, hence of the same type.
    [[nodiscard]] virtual bool equals(const ArgBase& other) const = 0;
    [[nodiscard]] virtual QString describe() const = 0;

private:
    std::size_t m_hash;
};

template <typename A>
[[nodiscard]] std::size_t hashArg(const A& value) {
    if constexpr (requires { qHash(value, std::size_t{0}); })
        return static_cast<std::size_t>(qHash(value, std::size_t{0}));
    else
        return std::hash<A>{}(value);
}

template <typename A>
class Arg final : public ArgBase {
public:
    explicit Arg(A v)
        : ArgBase(hashArg(v))
        , value(std::move(v)) {}

    [[nodiscard]] bool equals(const ArgBase& other) const override {
        return value == static_cast<const Arg&>(other).value;
    }
    [[nodiscard]] QString describe() const override {
        if constexpr (std::is_convertible_v<const A&, QString>)
            return value;
        else if constexpr (std::is_arithmetic_v<A>)
            return QString::number(value);
        else
            return QStringLiteral("…");
    }

    const A value;
};

// What copies of one provider, or all members of one family, share: the options and the recipe
// that makes an element for a container.
class ProviderOrigin {
public:
    explicit ProviderOrigin(ProviderOptions options)
        : m_options(options) {}
    virtual ~ProviderOrigin() = default;
    ProviderOrigin(const ProviderOrigin&) = delete;
    ProviderOrigin& operator=(const ProviderOrigin&) = delete;

    [[nodiscard]] const ProviderOptions& options() const { return m_options; }
    // `arg` is null for a single provider and the member's argument for a family.
    [[nodiscard]] virtual std::unique_ptr<ProviderElementBase>
    createElement(const std::shared_ptr<const ArgBase>& arg) const = 0;

private:
    ProviderOptions m_options;
};

// Identity of a provider inside a container: its origin, plus the argument for a family member.
struct ProviderId {
    const ProviderOrigin* origin = nullptr;
    std::shared_ptr<const ArgBase> arg;

    [[nodiscard]] std::size_t hash() const {
        const auto h = std::hash<const void*>{}(origin);
        return arg ? h ^ (arg->hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)) : h;
    }
    friend bool operator==(const ProviderId& a, const ProviderId& b) {
        if (a.origin != b.origin)
            return false;
        if (!a.arg || !b.arg)
            return a.arg == b.arg;
        return a.arg == b.arg || (a.arg->hash() == b.arg->hash() && a.arg->equals(*b.arg));
    }
};

struct ProviderIdHash {
    std::size_t operator()(const ProviderId& id) const { return id.hash(); }
};

[[nodiscard]] QString describeProvider(const ProviderOrigin* origin, const ArgBase* arg);

} // namespace detail

// The untyped part of every provider: a small handle that names one piece of state. Copies are
// the same provider. The state itself lives in a ProviderContainer.
class ProviderBase {
public:
    [[nodiscard]] const detail::ProviderId& id() const { return m_id; }
    [[nodiscard]] const std::shared_ptr<const detail::ProviderOrigin>& origin() const { return m_origin; }
    // "vaultListProvider", or "knifeProvider(42)" for a family member.
    [[nodiscard]] QString name() const { return detail::describeProvider(m_id.origin, m_id.arg.get()); }

protected:
    ProviderBase(std::shared_ptr<const detail::ProviderOrigin> origin,
                 std::shared_ptr<const detail::ArgBase> arg)
        : m_origin(std::move(origin))
        , m_id{m_origin.get(), std::move(arg)} {}

private:
    std::shared_ptr<const detail::ProviderOrigin> m_origin;
    detail::ProviderId m_id;
};

// The untyped part of every family: invalidating it invalidates each of its members.
class FamilyBase {
public:
    [[nodiscard]] const std::shared_ptr<const detail::ProviderOrigin>& origin() const { return m_origin; }

protected:
    explicit FamilyBase(std::shared_ptr<const detail::ProviderOrigin> origin)
        : m_origin(std::move(origin)) {}

private:
    std::shared_ptr<const detail::ProviderOrigin> m_origin;
};

} // namespace dadav
