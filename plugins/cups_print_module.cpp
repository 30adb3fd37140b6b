// SPDX-License-Identifier: GPL-3.0-or-later
// Printing over Qt's print dialog and CUPS, a module of its own (data/dadav_print.so): Qt Print Support
// and the CUPS client are mapped only when the member first prints.
#include "core/async/future.h"
#include "core/io/atomic_file.h"
#include "core/platform/deferred_module.h"
#include "core/platform/pdf_print_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <cmath>

namespace dadav {

namespace {

const QString kNoPrinter = QStringLiteral("No printer is set up on this computer.");

QString cupsReason() {
    return QString::fromUtf8(cupsLastErrorString());
}

// The dialog's answer: accepted or not.
QCoro::Task<bool> runPrintDialog(QPrintDialog* dialog) {
    Completer<bool> done;
    QPointer<QPrintDialog> guarded(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [done, guarded](int result) mutable {
        done.complete(result == QDialog::Accepted);
        if (guarded)
            guarded->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(false); });
    dialog->open();
    const SharedFuture<bool> answered = done.future();
    co_return co_await answered;
}

QString cupsMediaName(QSizeF points) {
    // PWG sizes are in hundredths of a millimetre.
    const auto hundredths = [](qreal pt) { return static_cast<int>(std::lround(pt * 2540.0 / 72.0)); };
    const pwg_media_t* media = pwgMediaForSize(hundredths(points.width()), hundredths(points.height()));
    return media && media->pwg ? QString::fromUtf8(media->pwg) : QString();
}

void submitPdfToCups(const QString& printer, const PdfPrintJob& job, int copies) {
    const QByteArray name = printer.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        throw PdfPrintError(
            QStringLiteral("The printer \"%1\" is not available.").arg(printer).toStdString());
    const std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> destGuard(
        dest, [](cups_dest_t* d) { cupsFreeDests(1, d); });
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info)
        throw PdfPrintError(QStringLiteral("The printer \"%1\" is not available: %2")
                                .arg(printer, cupsReason())
                                .toStdString());
    const std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> infoGuard(info, cupsFreeDestInfo);

    int count = 0;
    cups_option_t* options = nullptr;
    const QByteArray media = cupsMediaName(job.pageSize).toUtf8();
    if (!media.isEmpty())
        count = cupsAddOption("media", media.constData(), count, &options);
    if (copies > 1)
        count = cupsAddOption("copies", QByteArray::number(copies).constData(), count, &options);
    const std::unique_ptr<cups_option_t, std::function<void(cups_option_t*)>> optionsGuard(
        options, [count](cups_option_t* o) { cupsFreeOptions(count, o); });

    const QByteArray title = job.jobName.toUtf8();
    int jobId = 0;
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &jobId, title.constData(), count, options) >
            IPP_STATUS_OK_EVENTS_COMPLETE ||
        jobId <= 0)
        throw PdfPrintError(
            QStringLiteral("The printer refused the job: %1").arg(cupsReason()).toStdString());
    const auto fail = [&](const QString& reason) {
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, jobId);
        throw PdfPrintError(QStringLiteral("The printer refused the job: %1").arg(reason).toStdString());
    };
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, jobId, title.constData(), CUPS_FORMAT_PDF, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE)
        fail(cupsReason());
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.bytes.constData(),
                             static_cast<size_t>(job.bytes.size())) != HTTP_STATUS_CONTINUE)
        fail(cupsReason());
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) > IPP_STATUS_OK_EVENTS_COMPLETE)
        fail(cupsReason());
}

class CupsPrinting final : public PdfPrintService {
public:
    QCoro::Task<bool> printPdf(QWidget* context, PdfPrintJob job) override;
};

QCoro::Task<bool> CupsPrinting::printPdf(QWidget* context, PdfPrintJob job) {
    if (QPrinterInfo::availablePrinters().isEmpty())
        throw PdfPrintError(kNoPrinter.toStdString());
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(job.jobName);
    printer->setPageSize(QPageSize(job.pageSize, QPageSize::Point));
    auto* dialog = new QPrintDialog(printer.get(), context);
    dialog->setWindowTitle(job.jobName);
    // Page ranges would need the document laid out again; the document goes as it is.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (!co_await runPrintDialog(dialog))
        co_return false;
    if (!printer->outputFileName().isEmpty()) {
        // "Print to file": the same bytes, saved where the member chose.
        writeFileAtomically(toPath(printer->outputFileName()), job.bytes);
        co_return true;
    }
    const QString name = printer->printerName();
    if (name.isEmpty())
        throw PdfPrintError(kNoPrinter.toStdString());
    const int copies = printer->copyCount();
    // CUPS blocks while it talks to the print server, so the job goes from a worker; its refusal
    // comes back as text (an exception would arrive wrapped by the worker's future).
    auto work = [name, job = std::move(job), copies]() -> QString {
        try {
            submitPdfToCups(name, job, copies);
            return {};
        } catch (const PdfPrintError& error) {
            return QString::fromStdString(error.what());
        }
    };
    // The future is named first (GCC 12 destroys a lambda temporary inside co_await twice).
    QFuture<QString> sending = QtConcurrent::run(std::move(work));
    const QString refusal = co_await sending;
    if (!refusal.isEmpty())
        throw PdfPrintError(refusal.toStdString());
    co_return true;
}

} // namespace

} // namespace dadav

// What plugins/cups_pdf_print_service.h declares, done here.
DADAV_MODULE_ENTRY dadav::PdfPrintService* dadavCupsPrinting() {
    static dadav::CupsPrinting printing;
    return &printing;
}

// The name comes back through its argument: an entry of C linkage returns no C++ type.
DADAV_MODULE_ENTRY void dadavCupsMediaName(QSizeF points, QString& name) {
    name = dadav::cupsMediaName(points);
}

DADAV_MODULE_ENTRY void dadavSubmitPdfToCups(const QString& printer, const dadav::PdfPrintJob& job,
                                             int copies) {
    dadav::submitPdfToCups(printer, job, copies);
}
