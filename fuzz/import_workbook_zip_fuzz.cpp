// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a workbook archive: open it and read every entry under a small cap.
#include "core/errors/errors.h"
#include "features/import/workbook_zip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        dadav::WorkbookZip zip(bytes, 4 * 1'048'576);
        for (const QString& name : zip.names()) {
            try {
                (void)zip.read(name, 1'048'576);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
