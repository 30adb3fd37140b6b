// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/profile/profile_records.h"
#include "features/reports/documents/documents.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class ProviderContainer;
class ProviderSubscription;

inline const QString kBillOfSaleShareFailed = QStringLiteral("Could not share PDF");

// The seller line: how a document names the member (memberDocumentName).
[[nodiscard]] QString billOfSaleSellerName(const std::optional<Me>& me);
// "dadav-bill-of-sale-<id>.pdf" and "Bill of Sale — <description>".
[[nodiscard]] QString billOfSaleFileName(const QString& itemId);
[[nodiscard]] QString billOfSaleSubject(const BillOfSaleData& data);

struct BillOfSaleOptions {
    // Today in UTC; the system clock when empty.
    std::function<QDate()> todayUtc;
    // The PDF builder; the documents' own when empty.
    std::function<QCoro::Task<QByteArray>(BillOfSaleData, QString issued, QString seller)> buildPdf;
};

// "/vault/<id>/bill-of-sale": a preview of the bill of sale of one item, shared as a PDF.
// Keys: "billOfSaleAppBar", "billOfSaleShareAction" (app bar), "billOfSaleShare" (the button),
// "billOfSaleLoading", "billOfSaleError", "billOfSaleSubtitle", "billOfSaleSeller", "billOfSaleBuyer",
// "billOfSaleRow-<label>" (value labels), "billOfSaleEstimateNote".
class BillOfSaleScreen final : public QWidget {
    Q_OBJECT

public:
    BillOfSaleScreen(ProviderContainer& container, QString itemId, BillOfSaleOptions options = {},
                     QWidget* parent = nullptr);
    ~BillOfSaleScreen() override;

    [[nodiscard]] bool sharing() const { return m_sharing; }

private:
    void rebuild();
    void showPreview(const BillOfSaleData& data, const QString& seller, const QString& issued);
    void setSharing(bool sharing);
    QCoro::Task<void> share(BillOfSaleData data, QString issued, QString seller);

    ProviderContainer& m_container;
    QString m_itemId;
    BillOfSaleOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QToolButton> m_shareAction;
    QPointer<QPushButton> m_shareButton;
    bool m_sharing = false;
};

} // namespace dadav
