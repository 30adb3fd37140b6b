// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QSet>
#include <QString>
#include <QWidget>

class QListView;
class QVBoxLayout;

namespace dadav {

class AdminImage;
class AdminImageTilesModel;
class KnifeThumbnails;
class ProviderContainer;

// "Images" ("/admin/images"): the pooled product photos by review state: counts, pending photos to
// approve or reject, and approved tiles whose options make one primary or reject it. The body waits
// for the admin role.
class AdminImagesScreen final : public QWidget {
public:
    explicit AdminImagesScreen(ProviderContainer& container, QWidget* parent = nullptr);
    // `fetch` gives the approved tiles' thumbnails (a test's pictures).
    AdminImagesScreen(ProviderContainer& container, CoverFetch fetch, QWidget* parent = nullptr);

    static constexpr int kTileSpacing = 8;

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* pendingCard(const AdminImage& image, QWidget* parent);
    void showOptions(int row);
    void review(const QString& id, const QString& action);
    void busyChanged();

    ProviderContainer& m_container;
    CoverFetch m_fetch;
    KnifeThumbnails* m_thumbnails = nullptr;
    AdminImageTilesModel* m_tiles = nullptr;
    QListView* m_grid = nullptr;
    QWidget* m_host = nullptr;
    QVBoxLayout* m_list = nullptr;
    QSet<QString> m_busy;
};

} // namespace dadav
