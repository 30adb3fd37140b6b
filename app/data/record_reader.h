// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/json/json_rows.h"
#include "data/knife.h"
#include "data/knife_label.h"

#include <QByteArray>
#include <QCoroTask>

#include <string_view>
#include <vector>

// JSON text straight to records in one pass over each object's members, without a parsed document in
// between: list reads of thousands of items spend their time on the records, not on a tree that is
// thrown away. The rules and refusals of a list are those of parseJsonRows followed by each record's
// fromJson over the list's object elements (elements that are not objects are skipped, a document that
// is not a list reads as none); every failure is a JsonFormatError naming the member fromJson would
// name.
namespace dadav {

// Lists and objects inside one another deeper than this refuse the read, as parseJson refuses them.
inline constexpr int kMaxRecordDepth = kMaxJsonDepth;

// A row that nests deeper than kMaxJsonRowDepth is left out of the list and appended to `skipped`
// (when given), as parseJsonRows leaves it out: named by its "id" when that came before the deep part,
// and not checked past the point where it goes too deep.
[[nodiscard]] std::vector<Knife> readKnifeRows(std::string_view text,
                                               std::vector<SkippedJsonRow>* skipped = nullptr);
[[nodiscard]] std::vector<Knife> readKnifeRows(const QByteArray& bytes,
                                               std::vector<SkippedJsonRow>* skipped = nullptr);
[[nodiscard]] std::vector<KnifeLabel> readKnifeLabelRows(std::string_view text,
                                                         std::vector<SkippedJsonRow>* skipped = nullptr);
[[nodiscard]] std::vector<KnifePhoto> readKnifePhotoRows(std::string_view text,
                                                         std::vector<SkippedJsonRow>* skipped = nullptr);

// One object document, as Knife::fromJson reads it.
[[nodiscard]] Knife readKnifeRow(std::string_view text);

// The whole document as parseJson reads it, with its refusals, through the same single pass: for
// large answers whose records keep their JSON objects. A document that is neither a list nor an
// object is left to parseJson.
[[nodiscard]] Json readJsonDocument(std::string_view text);
[[nodiscard]] Json readJsonDocument(const QByteArray& bytes);

// The members of `patch` laid over `knife` as if its row had held them; members the patch lacks keep
// their values. A patch that is not an object changes nothing. Throws as reading the row would.
void applyKnifeMembers(Knife& knife, const Json& patch);

// readKnifeRows on a worker thread, so that the caller's event loop only receives finished records.
[[nodiscard]] QCoro::Task<std::vector<Knife>> readKnifeRowsOnWorker(QByteArray bytes);

} // namespace dadav
