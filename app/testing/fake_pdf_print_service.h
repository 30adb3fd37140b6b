// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/pdf_print_service.h"

#include <vector>

namespace dadav::test {

// Records each job and completes at once: printed, or cancelled when `cancel` is set, or throws
// `PdfPrintError(failure)` when `failure` is set.
class FakePdfPrintService final : public PdfPrintService {
public:
    [[nodiscard]] QCoro::Task<bool> printPdf(QWidget*, PdfPrintJob job) override {
        jobs.push_back(job);
        if (!failure.isEmpty())
            throw PdfPrintError(failure.toStdString());
        co_return !cancel;
    }

    std::vector<PdfPrintJob> jobs;
    QString failure;
    bool cancel = false;
};

} // namespace dadav::test
