// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>

namespace dadav {

// The plain texts the server takes as they are.
namespace fight {
inline const QString kSideA = QStringLiteral("a");
inline const QString kSideB = QStringLiteral("b");
inline const QString kOpen = QStringLiteral("open");
// List states: the open face-offs, and the settled ones.
inline const QString kActive = QStringLiteral("active");
inline const QString kArchived = QStringLiteral("archived");
} // namespace fight

// What a face-off row and its detail share. Every record keeps the row as the server sent it and
// reads each key when asked, with the defaults below for absent or null keys; counts truncate
// (7.9 votes are 7). Construction reads every key once, so a malformed row fails where the rows
// arrive (JsonFormatError), never when one is shown.
class FightSides {
public:
    [[nodiscard]] std::optional<QString> angle() const;
    // "A" and "B" without labels.
    [[nodiscard]] QString sideALabel() const;
    [[nodiscard]] QString sideBLabel() const;
    [[nodiscard]] std::int64_t votesA() const;
    [[nodiscard]] std::int64_t votesB() const;
    [[nodiscard]] std::int64_t totalVotes() const { return votesA() + votesB(); }

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const FightSides&, const FightSides&) = default;

protected:
    FightSides(Json row, const char* what);

private:
    Json m_row;
};

// One face-off of a list.
class FightSummary final : public FightSides {
public:
    explicit FightSummary(Json row);

    // Required: a row without a text id fails.
    [[nodiscard]] QString id() const;
    [[nodiscard]] std::int64_t argCount() const;

    friend bool operator==(const FightSummary&, const FightSummary&) = default;
};

// One face-off as its page shows it, with the member's vote.
class FightDetail final : public FightSides {
public:
    // An empty row: what a provider holds before its first answer.
    FightDetail();
    explicit FightDetail(Json row);

    // "open" when absent; any other status is settled.
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool isOpen() const { return status() == fight::kOpen; }
    // "a" or "b"; none while the member has not voted.
    [[nodiscard]] std::optional<QString> mySide() const;

    friend bool operator==(const FightDetail&, const FightDetail&) = default;
};

// One argument written for a side.
class FightArgument final {
public:
    explicit FightArgument(Json row);

    // Required, as FightSummary's.
    [[nodiscard]] QString id() const;
    // "a" when absent.
    [[nodiscard]] QString side() const;
    [[nodiscard]] QString body() const;
    [[nodiscard]] std::int64_t score() const;
    [[nodiscard]] bool iUpvoted() const;
    [[nodiscard]] QString authorId() const;
    // The display name, else the handle (a value that is no text in its text form), else "Collector";
    // a blank one counts as absent.
    [[nodiscard]] QString name() const;

    [[nodiscard]] const Json& row() const { return m_row; }
    friend bool operator==(const FightArgument&, const FightArgument&) = default;

private:
    Json m_row;
};

// A side as a new face-off sends it: {"kind": the category, "key" and "label": the trimmed text}.
[[nodiscard]] Json fightSideObject(const QString& category, const QString& text);

} // namespace dadav
