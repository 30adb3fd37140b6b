// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "shared/dadav_browser.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace dadav {

class FrostedAppBar;
class Haptics;
class KnifeDetailPage;
class ProviderContainer;
class ProviderSubscription;
class ShareService;

// What the detail reaches outside itself; each empty member takes the app's own.
struct KnifeDetailOptions {
    // Replace the location, or push one over it.
    std::function<void(const QString& location)> go;
    std::function<void(const QString& location)> push;
    // The back arrow: pop when the router can, else the collection.
    std::function<void()> back;
    // The app's opener of http and https addresses (the receipt).
    UrlOpener urlOpener;
    // A pull-to-refresh of one item: answers whether every part refreshed.
    std::function<QCoro::Task<bool>(QString id)> refresh;
};

// A horizontal pager that holds only the shown page and its neighbours: the others are destroyed
// when they move out of reach and built again when they come back (the neighbours on the turn after
// the shown page, so that turning shows a page that is ready). Dragging sideways, a trackpad's
// sideways scroll and the arrow keys turn the page. Key: "detailPager".
class DetailPager final : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    DetailPager(int count, int index, Factory factory, QWidget* parent = nullptr);

    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    // The pages built now, by index.
    [[nodiscard]] const std::map<int, QWidget*>& built() const { return m_pages; }
    // Watches a page's descendants for sideways wheels and arrow keys (called for each new page).
    void watch(QWidget& widget);

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void build(int index);
    void place();
    bool turn(int step);

    int m_count = 0;
    int m_index = 0;
    Factory m_factory;
    std::map<int, QWidget*> m_pages;
    qreal m_drag = 0;
    std::optional<QPointF> m_pressAt;
    int m_wheel = 0;
};

// A pager page's one vertical scroll, filling `page`: frameless over the window's ground, its bar
// always there so that the width does not jump from page to page. Key `key`.
[[nodiscard]] QScrollArea* detailPageScroll(QWidget& page, const QString& key);

// "/vault/<id>": one collection item, or a pager over the sibling ids the collection passed.
// App bar keys: "detailBack", "detailPageTitle", "detailFavorite", "detailEdit", "detailPhotos",
// "detailMenu" (entries "detailMenu-<value>"); the move sheet "detailMoveSheet" with rows
// "detailMove-collection" and "detailMove-<sub-vault id>".
class KnifeDetailScreen final : public QWidget {
    Q_OBJECT
public:
    KnifeDetailScreen(ProviderContainer& container, QString id, std::optional<QStringList> siblings,
                      KnifeDetailOptions options = {}, QWidget* parent = nullptr);
    ~KnifeDetailScreen() override;

    [[nodiscard]] DetailPager& pager() const { return *m_pager; }
    [[nodiscard]] const QStringList& ids() const { return m_ids; }
    [[nodiscard]] QString currentId() const { return m_ids.value(m_index); }
    // The menu's entries for the current item as it would open now.
    [[nodiscard]] QStringList menuValues() const;
    void runMenuAction(const QString& value);

    // For the pages.
    [[nodiscard]] ProviderContainer& container() const { return m_container; }
    void go(const QString& location);
    void push(const QString& location);
    void selectionClick();
    QCoro::Task<void> openReceipt(QString path);
    QCoro::Task<void> saveRating(QString id, QString column, Json value);
    QCoro::Task<bool> refresh(QString id);
    [[nodiscard]] std::shared_ptr<Haptics> haptics() const { return m_haptics; }

private:
    void pageChanged(int index);
    void followCurrent();
    void renderActions();
    void openMenu();
    QCoro::Task<void> toggleFavorite(Knife item);
    QCoro::Task<void> share(Knife item);
    QCoro::Task<void> moveToSubVault(Knife item);
    QCoro::Task<void> deleteItem(Knife item);
    [[nodiscard]] std::optional<Knife> currentItem() const;

    ProviderContainer& m_container;
    KnifeDetailOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    QStringList m_ids;
    int m_index = 0;
    FrostedAppBar* m_appBar = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_favorite = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_photos = nullptr;
    QToolButton* m_menu = nullptr;
    DetailPager* m_pager = nullptr;
    QPointer<ProviderSubscription> m_currentItem;
};

} // namespace dadav
