// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/community/carry_feed_records.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace dadav {

template <typename T>
class AsyncValue;
class CarryInteractions;
class Haptics;
class KnifeThumbnails;
class ProviderContainer;

// One carry's pieces, painted side by side (92 wide, 10 apart): each piece's cover filling its box,
// else its category glyph, with the brand and model under it. Covers come from the screen's cache.
class CarryPieceStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPieceWidth = 92;
    static constexpr int kBoxHeight = 78;
    static constexpr int kGap = 10;
    static constexpr int kHeight = 116;

    CarryPieceStrip(KnifeThumbnails& covers, QWidget* parent = nullptr);
    void setItems(std::vector<CarryFeedItem> items);
    [[nodiscard]] const std::vector<CarryFeedItem>& items() const { return m_items; }
    // "carry-glyph-<id>" of every piece showing its glyph now (no cover, or one that failed or
    // is still on its way).
    [[nodiscard]] QStringList glyphKeys();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QImage coverOf(const CarryFeedItem& item);

    KnifeThumbnails& m_covers;
    std::vector<CarryFeedItem> m_items;
};

// A carry's owner as a 38-pixel circle: their avatar when it may be fetched, else the initial of
// their name in the accent colour.
class CarryAvatar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 38;

    CarryAvatar(ProviderContainer& container, QWidget* parent = nullptr);
    void setOwner(const QString& name, const std::optional<QString>& url);
    [[nodiscard]] const QString& initial() const { return m_initial; }
    [[nodiscard]] bool showsPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> load(QString url);

    ProviderContainer& m_container;
    QString m_initial;
    std::optional<QString> m_url;
    QImage m_picture;
};

// One carry of the feed: its owner (a tap opens their profile), date, caption, pieces and the likes
// and comments block. Kept across reloads by its key, "<owner>:<date>". Keys:
// "carryFeedCard-<owner>:<date>", with "carryFeedOwner", "carryFeedAvatar", "carryFeedName",
// "carryFeedHandle", "carryFeedDate", "carryFeedCaption", "carryFeedPieces".
class CarryFeedCard final : public QWidget {
    Q_OBJECT
public:
    CarryFeedCard(ProviderContainer& container, KnifeThumbnails& covers, const CarryFeedEntry& entry,
                  QWidget* parent = nullptr);
    void setEntry(const CarryFeedEntry& entry);

    [[nodiscard]] static QString keyOf(const CarryFeedEntry& entry);
    [[nodiscard]] CarryInteractions& interactions() const { return *m_interactions; }
    [[nodiscard]] CarryPieceStrip& pieces() const { return *m_pieces; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openOwner();

    ProviderContainer& m_container;
    CarryFeedEntry m_entry;
    QWidget* m_owner = nullptr;
    CarryAvatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_handle = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_caption = nullptr;
    CarryPieceStrip* m_pieces = nullptr;
    CarryInteractions* m_interactions = nullptr;
};

// "Rizaz Aviv": the members' shared carries in the backend's order, with the buttons to post one's
// own and to find people. Keys: "carryFeedScreen", "carryFeedPost", "carryFeedFindPeople",
// "carryFeedList", "carryFeedLoading", "carryFeedError", "carryFeedEmpty", and the cards'.
class CarryFeedScreen final : public QWidget {
    Q_OBJECT
public:
    explicit CarryFeedScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~CarryFeedScreen() override;

    // The card of `key` ("<owner>:<date>"), or none.
    [[nodiscard]] CarryFeedCard* card(const QString& key) const { return m_cards.value(key); }
    // The screen's cover cache, which every card's pieces draw from.
    [[nodiscard]] KnifeThumbnails& covers() const { return *m_covers; }
    [[nodiscard]] QScrollArea& list() const { return *m_scroll; }

private:
    void render(const AsyncValue<std::vector<CarryFeedEntry>>& feed);
    void placeCards(const std::vector<CarryFeedEntry>& entries);
    void goBack();
    QCoro::Task<void> refresh();

    ProviderContainer& m_container;
    std::shared_ptr<Haptics> m_haptics;
    KnifeThumbnails* m_covers = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_loadingBox = nullptr;
    QProgressBar* m_loading = nullptr;
    QVBoxLayout* m_errorHost = nullptr;
    QPointer<QWidget> m_error;
    QWidget* m_empty = nullptr;
    QWidget* m_cardsBox = nullptr;
    QVBoxLayout* m_cardsColumn = nullptr;
    QHash<QString, CarryFeedCard*> m_cards;
};

} // namespace dadav
