// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav::test {

// A file of this build, named relative to the folder of the running test program (build/bin), where
// every program of the build lands. Resolved at run time rather than compiled in, so that no
// absolute folder reaches a compile command and a second clone is served from the compiler cache.
[[nodiscard]] QString builtFile(const QString& relative);

} // namespace dadav::test
