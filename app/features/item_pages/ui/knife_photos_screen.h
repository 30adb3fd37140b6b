// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"
#include "features/item_pages/knife_photos_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QLabel;

namespace dadav {

class FrostedAppBar;
class ProviderContainer;

// What the photo page reaches outside itself; each empty member takes the app's own.
struct KnifePhotosOptions {
    std::function<void()> back;
    // A pull-to-refresh of the item's photos: answers whether it refreshed.
    std::function<QCoro::Task<bool>(QString id)> refresh;
    // Replaces the window's services (tests).
    std::optional<KnifePhotosServices> services;
};

// One square of the grid: the picture cropped to fill, a cyan border and "COVER" badge for the
// cover. A tap (or Enter) runs `onTap` only while enabled. Keys "photoTile-<index>".
class PhotoTile final : public QWidget {
    Q_OBJECT
public:
    PhotoTile(ProviderContainer& container, PhotoTileView view, std::function<void()> onTap,
              QWidget* parent = nullptr);
    [[nodiscard]] const PhotoTileView& view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PhotoTileView m_view;
    std::function<void()> m_onTap;
    QWidget* m_image = nullptr;
    QLabel* m_badge = nullptr;
};

// "/vault/<id>/photos": the item's cover and gallery. Keys: "photosBack", "photosCaption",
// "photosAdd", "photosNote", "photosOffline", "photosGrid", "photosEmpty", "photosDropZone",
// "photosLoading"; sheets "photosSourceSheet" (rows "photosSource-<source>"), "photoActionsSheet"
// (rows "photoAction-cover", "photoAction-remove"), "coverActionsSheet" (row "coverAction-change"),
// "changeCoverSheet" (rows "changeCover-<source>"); the paste dialog's "pasteCoverField",
// "pasteCoverError", "pasteCoverCancel", "pasteCoverSave".
class KnifePhotosScreen final : public QWidget {
    Q_OBJECT
public:
    KnifePhotosScreen(ProviderContainer& container, QString id, KnifePhotosOptions options = {},
                      QWidget* parent = nullptr);

    [[nodiscard]] KnifePhotosController& controller() const { return *m_controller; }

    // The flows the controls start, for the page and its tests.
    QCoro::Task<void> pickPhoto(int existing);
    QCoro::Task<void> showPhotoActions(KnifePhoto photo, bool isCover);
    QCoro::Task<void> showStandaloneCoverActions();
    QCoro::Task<void> changeCover();
    QCoro::Task<std::optional<QString>> pasteCoverUrl();
    QCoro::Task<bool> refreshPhotos();

private:
    void render();
    // The tap that opens a sheet of choices.
    void selectionClick();
    QWidget* buildBody(const std::vector<KnifePhoto>& rows, const std::optional<QString>& cover, bool online);
    [[nodiscard]] std::optional<QString> currentCover() const;

    ProviderContainer& m_container;
    QString m_id;
    KnifePhotosOptions m_options;
    KnifePhotosController* m_controller = nullptr;
    FrostedAppBar* m_appBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace dadav
