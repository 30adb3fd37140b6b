// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace dadav::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Keys are texts only: every channel of the system sends maps with text keys.
using EncodableMap = std::map<QString, EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                      QByteArray, EncodableList, EncodableMap>;

// A value that crosses a channel. Each kind stays itself: an integer 1 is never a bool, a 32-bit
// integer is not a 64-bit one, and a whole double stays a double.
class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // A C string would silently become a bool; texts are always QString.
    EncodableValue(const char*) = delete;

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <typename T>
    [[nodiscard]] const T* get() const {
        return std::get_if<T>(this);
    }
    template <typename T>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<T>(*this);
    }

    [[nodiscard]] const EncodableVariant& variant() const { return *this; }
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return a.variant() == b.variant();
    }
};

} // namespace dadav::engine
