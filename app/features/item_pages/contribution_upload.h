// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace dadav {

// Whether a cover address is a photo the member uploaded and may offer to the public product
// catalogue: a member-only photo outside any "mirrored" folder, or a file under a member folder of
// the public "knife-covers" bucket of the backend at `backendBase` (the backend client's address,
// which must be a plain https origin). Pasted addresses, other hosts and buckets, queries and odd
// paths answer false. Never fails.
[[nodiscard]] bool isContributionUpload(const std::optional<QString>& address, const QUrl& backendBase);

} // namespace dadav
