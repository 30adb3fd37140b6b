// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/intake/intake_models.h"

#include <exception>

namespace dadav {

// The write rules of adding an intake entry to the collection, exactly once.

// The columns a draft may fill, in order, without blank values; "category" defaults to "knife", and
// the typed price joins as "purchase_price".
[[nodiscard]] Json intakeInsertPayload(const IntakeEntry& entry);
// The new item an insert payload describes. Throws JsonFormatError for a value of the wrong type.
[[nodiscard]] Knife knifeFromIntakePayload(const Json& payload);
// The write map with its measures and price rounded to cents; a value beyond what the columns hold
// (or not finite) throws StateError "Correct <key> in the item editor before saving.".
[[nodiscard]] Json boundIntakeWriteMap(Json writeMap);
// The stored item is the one this entry's save wrote: same id and owner, and every saved field as
// frozen (numbers compared as numbers).
[[nodiscard]] bool intakeSavedItemMatches(const IntakeEntry& entry, const Knife& item);
// A refusal of the table interface that proves nothing was stored: a permanent SQLSTATE other than a
// duplicate key (the row may already be there).
[[nodiscard]] bool isDefinitiveSaveRejection(const std::exception_ptr& error);

} // namespace dadav
