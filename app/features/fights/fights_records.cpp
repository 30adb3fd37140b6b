// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/fights/fights_records.h"

#include "data/record_reads.h"

#include <utility>

namespace dadav {

namespace {

// Turns face-off rows of JSON into records whose getters read the kept row on demand. Each
// constructor first makes sure that the row is an object, then calls getters and drops their
// results, so a value of the wrong type throws there. The row is not changed afterwards, so a
// later read gives the same answer.
Json fightRow(Json row, const char* what) {
    if (!row.is_object())
        throw JsonFormatError("", std::string(what) + " must be an object.");
    return row;
}

// The fallback stands in for an absent or null key only; a value that is no text throws, so a
// malformed row is not hidden by a default.
QString fightText(const Json& row, const char* key, const QString& fallback = {}) {
    return json::textOrNull(row, key).value_or(fallback);
}

std::int64_t fightCount(const Json& row, const char* key) {
    return records::truncatedWholeOrNull(row, key).value_or(0);
}

// Any value but null or blank text, in its text form.
std::optional<QString> fightNameForm(const Json& row, const char* key) {
    const Json* value = json::member(row, key);
    if (!value)
        return std::nullopt;
    // A number is accepted here, so a handle of 42 reads as "42". Trimming only decides whether
    // the text is blank; the text itself is returned with its spaces.
    QString text = records::jsonTextForm(*value);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Runs before the derived constructor's own reads. A new getter needs a line here as well, or its
// bad values would surface only when they are shown.
FightSides::FightSides(Json row, const char* what)
    : m_row(fightRow(std::move(row), what)) {
    (void)angle();
    (void)sideALabel();
    (void)sideBLabel();
    (void)votesA();
    (void)votesB();
}

std::optional<QString> FightSides::angle() const {
    return json::textOrNull(m_row, "angle");
}
QString FightSides::sideALabel() const {
    return fightText(m_row, "side_a_label", QStringLiteral("A"));
}
QString FightSides::sideBLabel() const {
    return fightText(m_row, "side_b_label", QStringLiteral("B"));
}
std::int64_t FightSides::votesA() const {
    return fightCount(m_row, "votes_a");
}
std::int64_t FightSides::votesB() const {
    return fightCount(m_row, "votes_b");
}

FightSummary::FightSummary(Json row)
    : FightSides(std::move(row), "A face-off") {
    (void)id();
    (void)argCount();
}

QString FightSummary::id() const {
    return json::text(row(), "id");
}
std::int64_t FightSummary::argCount() const {
    return fightCount(row(), "arg_count");
}

// Works on an empty object because a detail has no required key: it reads as open, without a side,
// with 0 votes and the labels A and B.
FightDetail::FightDetail()
    : FightDetail(Json::object()) {}

FightDetail::FightDetail(Json row)
    : FightSides(std::move(row), "A face-off") {
    (void)status();
    (void)mySide();
}

QString FightDetail::status() const {
    return fightText(row(), "status", fight::kOpen);
}
std::optional<QString> FightDetail::mySide() const {
    return json::textOrNull(row(), "my_side");
}

// The name is not read here: its getter takes values of other types in their text form.
FightArgument::FightArgument(Json row)
    : m_row(fightRow(std::move(row), "An argument")) {
    (void)id();
    (void)side();
    (void)body();
    (void)score();
    (void)iUpvoted();
    (void)authorId();
}

QString FightArgument::id() const {
    return json::text(m_row, "id");
}
QString FightArgument::side() const {
    return fightText(m_row, "side", fight::kSideA);
}
QString FightArgument::body() const {
    return fightText(m_row, "body");
}
std::int64_t FightArgument::score() const {
    return fightCount(m_row, "score");
}
bool FightArgument::iUpvoted() const {
    return records::flagOrNull(m_row, "i_upvoted").value_or(false);
}
QString FightArgument::authorId() const {
    return fightText(m_row, "author_id");
}
QString FightArgument::name() const {
    if (std::optional<QString> name = fightNameForm(m_row, "display_name"))
        return *name;
    return fightNameForm(m_row, "handle").value_or(QStringLiteral("Collector"));
}

Json fightSideObject(const QString& category, const QString& text) {
    // Only outer whitespace goes: "  M390 " becomes "M390", while "Tanto vs. drop point" keeps its
    // inner spaces. Blank text gives an empty label and is not refused here.
    const std::string label = toStdString(text.trimmed());
    return Json{{"kind", toStdString(category)}, {"key", label}, {"label", label}};
}

} // namespace dadav
