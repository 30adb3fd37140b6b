// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <stdexcept>

class QWidget;

namespace dadav {

// A finished PDF for the printer: the job's name in the print queue, the page size the document was
// laid out for (points; the printer's media is chosen from it) and the bytes, printed as they are.
struct PdfPrintJob {
    QString jobName;
    QSizeF pageSize;
    QByteArray bytes;
};

// Printing was impossible (no printer, the print system refused the job); the text says why.
class PdfPrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a screen says before a PdfPrintError's text: the document was made, only printing failed,
// so the screen offers to save it instead.
inline const QString kPrintingUnavailablePrefix = QStringLiteral("Printing is not available: ");
// The action that saves (shares) a made document that could not be printed.
inline const QString kSaveUnprintedPdf = QStringLiteral("Save PDF");

// The desktop's printing of ready PDF bytes: the member picks a printer in the system's print dialog,
// then the document goes to it without being laid out again. Completes with true once the job is
// handed over, false when the dialog was cancelled; throws `PdfPrintError` when it cannot print.
class PdfPrintService {
public:
    virtual ~PdfPrintService() = default;
    [[nodiscard]] virtual QCoro::Task<bool> printPdf(QWidget* context, PdfPrintJob job) = 0;
};

} // namespace dadav
