// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/reports/documents/collection_report_pdf.h"
#include "features/reports/insurance_schedule.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class ProviderContainer;
class ScheduleLinesModel;
class ToggleSwitch;

inline const QString kScheduleShareFailed = QStringLiteral("Could not share PDF");

struct InsuranceScheduleOptions {
    // The present moment; the system clock when empty.
    std::function<QDateTime()> now;
    // The PDF builder; the documents' own when empty.
    std::function<QCoro::Task<QByteArray>(InsuranceScheduleInput, CoverSource)> buildPdf;
};

// "/vault/insurance-schedule": the whole collection as a schedule of personal property, in an order
// of the member's choosing, shared as a PDF.
// Keys: "insuranceScheduleLoading", "insuranceScheduleError", "insuranceScheduleAppBar",
// "insuranceScheduleShareAction", "insuranceScheduleSubtitle", "insuranceScheduleLineItems",
// "insuranceScheduleUnits", "insuranceScheduleTotalCost", "insuranceScheduleTotalValue",
// "insuranceScheduleIncludePhotos", "insuranceScheduleSortLabel", "insuranceScheduleSortMenu",
// "insuranceScheduleUnvalued", "insuranceScheduleLines" (the cards), "insuranceScheduleEmpty",
// "insuranceScheduleBasis", "insuranceScheduleClosing", "insuranceScheduleShare".
class InsuranceScheduleScreen final : public QWidget {
    Q_OBJECT

public:
    explicit InsuranceScheduleScreen(ProviderContainer& container, InsuranceScheduleOptions options = {},
                                     QWidget* parent = nullptr);
    ~InsuranceScheduleScreen() override;

    [[nodiscard]] bool sharing() const { return m_sharing; }
    [[nodiscard]] ScheduleSort order() const { return m_order; }
    [[nodiscard]] ScheduleLinesModel* linesModel() const { return m_model; }

private:
    void rebuild();
    void showSchedule(const std::vector<Knife>& items, const QString& currency, const CurrencyRates& rates,
                      const QString& owner);
    void leave();
    void applyOrder();
    void chooseOrder(ScheduleSort order);
    void setSharing(bool sharing);
    QCoro::Task<void> share();

    ProviderContainer& m_container;
    InsuranceScheduleOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    ScheduleLinesModel* m_model = nullptr;
    QPointer<QListView> m_list;
    QPointer<QToolButton> m_shareAction;
    QPointer<QPushButton> m_shareButton;
    QPointer<ToggleSwitch> m_photos;
    QPointer<QToolButton> m_sortMenu;
    QPointer<QLabel> m_sortLabel;
    QPointer<QWidget> m_empty;

    // What the schedule on screen was built from, and what it shows.
    std::vector<Knife> m_items;
    QString m_currency;
    CurrencyRates m_rates;
    QString m_owner;
    QString m_valuationDate;
    InsuranceScheduleView m_view;

    bool m_includePhotos = true;
    ScheduleSort m_order = ScheduleSort::brandModel;
    bool m_sharing = false;
};

} // namespace dadav
