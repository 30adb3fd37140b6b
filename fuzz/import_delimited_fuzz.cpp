// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as CSV / TSV text.
#include "core/errors/errors.h"
#include "features/import/delimited_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)dadav::parseDelimitedTable(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
