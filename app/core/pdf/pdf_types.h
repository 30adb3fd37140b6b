// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The values a document is drawn with, shared by the writer and its cairo module.

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav::pdf {

enum class Align { Left, Center, Right };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct TextStyle {
    double size = 10; // points
    bool bold = false;
    Rgb tone;
    double letterSpacing = 0; // points between letters
    double lineSpacing = 0;   // points added between lines
    bool wrap = true;
    int maxLines = 0; // 0: no limit; an over-long text ends with an ellipsis
    Align align = Align::Left;
};

struct DocumentInfo {
    QString title;
    std::optional<QString> author;
    std::optional<QString> subject;
};

} // namespace dadav::pdf
