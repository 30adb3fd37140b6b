// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/pdf_print_service.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// Printing on this desktop: Qt's print dialog picks the printer (or a file), then the ready PDF goes
// to CUPS unchanged, as a document of type application/pdf titled with the job's name and with the
// media of the job's page size. Qt's own printing would lay the pages out again.
class CupsPdfPrintService final : public PdfPrintService {
public:
    [[nodiscard]] QCoro::Task<bool> printPdf(QWidget* context, PdfPrintJob job) override;
};

// The media name CUPS is given for a page of `points` (a standard name when one fits, such as
// "na_letter_8.5x11in", otherwise a self-describing custom size).
[[nodiscard]] QString cupsMediaName(QSizeF points);

// Sends the job to the CUPS destination `printer` with `copies` copies; blocks until CUPS has the
// whole document. Throws `PdfPrintError` with the reason when the printer is unknown or refuses.
void submitPdfToCups(const QString& printer, const PdfPrintJob& job, int copies);

// The window's printing of ready PDFs (tests override it with a fake).
extern const Provider<std::shared_ptr<PdfPrintService>> pdfPrintServiceProvider;

} // namespace dadav
