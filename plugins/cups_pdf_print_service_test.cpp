// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/cups_pdf_print_service.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Exercises the two printing functions that reach CUPS through the loaded module: naming the media
// for a page size in points, and reporting a printer that does not exist. No test sends a document
// to a real printer.
TEST(CupsPdfPrintService, MediaNameFollowsTheLaidOutPageSize) {
    struct Case {
        QSizeF points;
        QString media;
    };
    const Case cases[] = {
        {{612, 792}, QStringLiteral("na_letter_8.5x11in")},
        {{595.28, 841.89}, QStringLiteral("iso_a4_210x297mm")},
        {{288, 432}, QStringLiteral("na_index-4x6_4x6in")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cupsMediaName(c.points), c.media) << c.points.width() << "x" << c.points.height();
    // A roll label has no standard name: a custom size of its own, never a neighbouring sheet.
    const QString roll = cupsMediaName({136, 85});
    // At 72 points to the inch, 136 by 85 points is 47.98 by 29.99 mm.
    EXPECT_TRUE(roll.startsWith(QStringLiteral("custom_"))) << roll.toStdString();
    EXPECT_TRUE(roll.contains(QStringLiteral("47.98x29.99mm"))) << roll.toStdString();
}

TEST(CupsPdfPrintService, AnUnknownPrinterIsAClearFailure) {
    const PdfPrintJob job{
        QStringLiteral("DADAV collection report"), {612, 792}, QByteArrayLiteral("%PDF-1.5")};
    try {
        submitPdfToCups(QStringLiteral("no-such-printer-here"), job, 1);
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "no failure";
    } catch (const PdfPrintError& error) {
        // The message has to name the printer, so that the user can tell which one failed.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("no-such-printer-here")))
            << error.what();
    }
}

} // namespace
} // namespace dadav
