// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The self-contained blocks of the item detail page: the photo gallery, the disposition of a sold
// item, the documents card and the specification table.

#include "data/item_spec_field.h"
#include "data/knife.h"
#include "features/item_pages/knife_detail.h"

#include <QColor>
#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;

namespace dadav {

class ProviderContainer;

// The item's pictures: the cover and its photos in a 230-high pager with page dots (swiping off for
// one picture); the empty cover of the category and blade shape when there is none. A tap opens the
// picture full screen. Keys: "detailGallery", "detailGalleryPage-<i>", "detailGalleryDots",
// "detailGalleryPrevious", "detailGalleryNext"; "itemEmptyCover" without pictures.
class DetailGallery final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 230;

    DetailGallery(ProviderContainer& container, QString id, std::optional<QString> cover,
                  std::optional<QString> bladeShape, QString category, QColor accent,
                  QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& images() const { return m_images; }
    [[nodiscard]] int currentPage() const { return m_page; }
    void setCurrentPage(int page);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render(QStringList images);
    void renderDots();

    ProviderContainer& m_container;
    std::optional<QString> m_cover;
    std::optional<QString> m_bladeShape;
    QString m_category;
    QColor m_accent;
    QStringList m_images;
    bool m_rendered = false;
    int m_page = 0;
    QWidget* m_content = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_dots = nullptr;
};

// "Value with AI · up to 3 credits": values the item through the curator (paid in AI credits), then
// the item, the list and the credit balance are read again; "Valuing…" and disabled while it runs.
// Key: "detailValueButton".
class DetailValueButton final : public QWidget {
    Q_OBJECT
public:
    DetailValueButton(ProviderContainer& container, QString id, QWidget* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    QCoro::Task<void> run();

private:
    void renderBusy();

    ProviderContainer& m_container;
    QString m_id;
    bool m_busy = false;
    QPushButton* m_button = nullptr;
};

// A sold item's sale: price, realised gain in its colour, the details line and the notes.
// Keys: "detailDisposition", "detailSoldFor", "detailRealized", "detailDispositionDetails",
// "detailDispositionNote", "detailSoldNotes".
class DetailDispositionCard final : public QWidget {
    Q_OBJECT
public:
    explicit DetailDispositionCard(const Knife& item, QWidget* parent = nullptr);
};

// "DOCUMENTS" with the bill of sale and the insurance schedule, each pushed through `push`.
// Keys: "detailDocuments", "detailBillOfSale", "detailInsuranceSchedule".
class DetailDocumentsCard final : public QWidget {
    Q_OBJECT
public:
    DetailDocumentsCard(QString id, std::function<void(const QString&)> push, std::function<void()> onTap,
                        QWidget* parent = nullptr);
};

// The specification table: labels in a 120-wide grey column, values beside them, a line under every
// row but the last. Key: "detailSpecTable"; rows "detailSpecLabel-<i>", "detailSpecValue-<i>".
class DetailSpecTable final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 120;
    explicit DetailSpecTable(const std::vector<SpecRow>& rows, QWidget* parent = nullptr);
};

// A small grey monospaced caption over a bold figure in `colour` (the value card's and the
// disposition's cells).
[[nodiscard]] QWidget* detailValueCell(const QString& key, const QString& caption, const QString& value,
                                       QColor colour, QWidget* parent);

} // namespace dadav
