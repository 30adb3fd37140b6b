// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_ref.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace dadav {

class CarrySharingController;
class KnifeThumbnails;
class ProviderContainer;

// What the vault screen hands today's carry card.
struct TodaysCarryInputs {
    std::vector<KnifeRef> scoped;
    QStringList latestCategories; // of the latest carry; empty without one
    std::function<void(const QStringList& categories)> onPick;
    std::function<void(const QStringList& categories)> onSpin;
};

// The carry icon ("assets/todays_carry.svg") at `size`, its shape filled with `colour`.
[[nodiscard]] QPixmap dailyCarryIcon(int size, QColor colour = QColor(0x00, 0xE5, 0xFF),
                                     qreal pixelRatio = 1.0);

// A piece's square thumbnail: its cover filling the square, else (while it loads, or when the
// cover fails) the grey carry icon. The cover comes from the screen's cover cache, so a picture at
// hand is not fetched again when the card is drawn anew. Key: "dailyCarryThumbnail-<id>".
class DailyCarryThumbnail final : public QWidget {
    Q_OBJECT
public:
    DailyCarryThumbnail(KnifeThumbnails& covers, const Knife& item, int size, QWidget* parent = nullptr);
    // The cover is on screen (not the icon).
    [[nodiscard]] bool showsCover() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeCover();

    QPointer<KnifeThumbnails> m_covers;
    QString m_url;
    QPixmap m_picture;
    QPixmap m_icon;
};

// Today's carry on the vault screen: the carried pieces of the scope with their pocket value, or
// "Nothing picked yet", and the "Pick" and "Spin" chips; below it, while a piece is carried, the
// carry feed sharing (collapsed line "carrySharingSummary", or the form: "carrySharingSwitch",
// "carrySharingCaption", "carrySharingSave", "carrySharingDone"). Key: "todaysCarryCard".
class TodaysCarryCard final : public QWidget {
    Q_OBJECT
public:
    // `covers`: the screen's cover cache, which the thumbnails draw from.
    TodaysCarryCard(ProviderContainer& container, KnifeThumbnails& covers, QWidget* parent = nullptr);
    void setInputs(TodaysCarryInputs inputs);

private:
    void render();

    void renderSharing();

    ProviderContainer& m_container;
    KnifeThumbnails& m_covers;
    TodaysCarryInputs m_inputs;
    QWidget* m_body = nullptr;
    QWidget* m_content = nullptr;
    // The sharing controls under the card, shown while today's carry holds a piece.
    CarrySharingController* m_sharing = nullptr;
    QWidget* m_sharingPanel = nullptr;
    QWidget* m_sharingBody = nullptr;
    QWidget* m_sharingContent = nullptr;
};

} // namespace dadav
