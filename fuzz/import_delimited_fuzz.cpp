// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as CSV / TSV text. Every value read, written back as the collection export writes a cell
// and read again, is the same value (behind the apostrophe the export puts before what a spreadsheet
// would take for a formula).
#include "core/errors/errors.h"
#include "features/import/delimited_reader.h"
#include "features/reports/collection_csv.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The value as it reads back from an exported file: its cell on the line under a header, before a
// comma, as in a file of several columns.
QString readBack(const QString& value) {
    const QByteArray file =
        "h,h\r\n" + dadav::collectionCsvCell(dadav::Json(value.toStdString())).toUtf8() + ",x\r\n";
    QString read;
    int records = 0;
    (void)dadav::splitDelimitedText(file, [&](QStringList&& values) {
        if (records++ == 1)
            read = values.value(0);
    });
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)dadav::parseDelimitedTable(bytes);
    } catch (const std::exception&) {
    }
    (void)dadav::splitDelimitedText(bytes, [](QStringList&& values) {
        for (const QString& value : values) {
            const QString again = readBack(value);
            if (again != value && again != u'\'' + value)
                std::abort();
        }
    });
    return 0;
}
