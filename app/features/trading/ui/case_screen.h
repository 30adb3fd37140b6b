// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace dadav {

template <typename T>
class AsyncValue;
struct CaseFeed;
class CaseBoardFilters;
class CaseBoardModel;
class Chip;
class KnifeGridView;
class KnifeThumbnails;
class ProviderContainer;
class ProviderSubscription;

// "/case": the board. Listings and wants in one grid under a header that scrolls with it (search,
// sort, kind and category chips), filtered and sorted on the device. Keys: "caseAppeal",
// "casePostIso", "caseSearch", "caseSort", the chips "caseKind_<key>" / "caseCategory_<key>"
// ("all" for none), "caseLoading", "caseError", "caseEmpty", the grid "caseGrid". Slot:
// "case.floatingButton" (the price check).
class CaseScreen final : public QWidget {
    Q_OBJECT
public:
    explicit CaseScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] CaseBoardFilters& filters() const { return *m_filters; }
    [[nodiscard]] CaseBoardModel& model() const { return *m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader(QWidget* header);
    void subscribe();
    void render(const AsyncValue<CaseFeed>& board);
    void renderChips();
    void open(const QString& id);
    void deleteWant(int row);
    QCoro::Task<void> refresh();
    void placeFab();

    ProviderContainer& m_container;
    QUrl m_backendOrigin;
    CaseBoardFilters* m_filters = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    CaseBoardModel* m_model = nullptr;
    KnifeGridView* m_grid = nullptr;
    QPointer<ProviderSubscription> m_subscription;
    QLineEdit* m_search = nullptr;
    QComboBox* m_sort = nullptr;
    QList<Chip*> m_kindChips;
    QList<Chip*> m_categoryChips;
    QProgressBar* m_loading = nullptr;
    QVBoxLayout* m_errorHolder = nullptr;
    QPointer<QWidget> m_error;
    QLabel* m_empty = nullptr;
    QWidget* m_fabs = nullptr;
};

} // namespace dadav
