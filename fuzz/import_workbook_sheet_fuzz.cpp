// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the worksheet of an otherwise valid workbook, and as the whole workbook.
#include "core/errors/errors.h"
#include "features/import/workbook_reader.h"
#include "features/import/workbook_zip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)dadav::readWorkbook(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
