// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/cups_pdf_print_service.h"

#include "core/platform/deferred_module.h"

#include <utility>

namespace dadav {

namespace {

// A function of the printing module (plugins/cups_print_module.cpp), loaded when first asked for.
// A module that does not load is a printing failure like any other.
template <typename Function>
Function* printing(const char* entry) {
    try {
        return deferredModuleFunction<Function>("dadav_print", entry);
    } catch (const DeferredModuleError& error) {
        throw PdfPrintError(error.what());
    }
}

} // namespace

QString cupsMediaName(QSizeF points) {
    static auto* const mediaName = printing<void(QSizeF, QString&)>("dadavCupsMediaName");
    QString name;
    mediaName(points, name);
    return name;
}

void submitPdfToCups(const QString& printer, const PdfPrintJob& job, int copies) {
    static auto* const submit =
        printing<void(const QString&, const PdfPrintJob&, int)>("dadavSubmitPdfToCups");
    submit(printer, job, copies);
}

QCoro::Task<bool> CupsPdfPrintService::printPdf(QWidget* context, PdfPrintJob job) {
    static auto* const service = printing<PdfPrintService*()>("dadavCupsPrinting");
    co_return co_await service()->printPdf(context, std::move(job));
}

const Provider<std::shared_ptr<PdfPrintService>> pdfPrintServiceProvider(
    [](Ref&) -> std::shared_ptr<PdfPrintService> { return std::make_shared<CupsPdfPrintService>(); },
    {.name = "pdfPrintServiceProvider"});

} // namespace dadav
