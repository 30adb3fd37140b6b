// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dadav {

template <typename T>
class AsyncValue;
class ProviderContainer;
class ProviderSubscription;
class ShowsDirectoryModel;
class ShowsDirectorySearch;
struct Show;

// "/shows": the exhibitor directory, the running and coming shows with a search over name and
// place. Keys: "showsSearch", "showsAddShow", "showsList", "showsLoading", "showsError",
// "showsEmpty" (with "showsEmptyText" and "showsEmptyAdd"), the floating "showsListBooth". Slot:
// "shows.appBarAction" (the inbox bell).
class ShowsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ShowsScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] ShowsDirectorySearch& search() const { return *m_search; }
    [[nodiscard]] ShowsDirectoryModel& model() const { return *m_model; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void subscribe();
    void render(const AsyncValue<std::vector<Show>>& shows);
    QCoro::Task<void> refresh();
    void placeFab();

    ProviderContainer& m_container;
    ShowsDirectorySearch* m_search = nullptr;
    ShowsDirectoryModel* m_model = nullptr;
    QPointer<ProviderSubscription> m_subscription;
    QWidget* m_loaded = nullptr;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_loadingPane = nullptr;
    QProgressBar* m_loading = nullptr;
    QVBoxLayout* m_errorHolder = nullptr;
    QPointer<QWidget> m_error;
    QPushButton* m_fab = nullptr;
};

} // namespace dadav
