// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_detail_cards.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/credits/credit_state.h"
#include "features/curator/ai_action_credits.h"
#include "features/curator/curator_providers.h"
#include "features/curator/curator_repository.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/item_empty_cover.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/accessible_buttons.h"
#include "shared/flow_layout.h"
#include "shared/fullscreen_image_viewer.h"
#include "shared/glass_panel.h"
#include "shared/offline_image.h"
#include "shared/snack_bar.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the cards of an item's detail page: photo gallery, AI valuation button, sale summary,
// document links and specification table. The sale, document and specification cards are laid out
// once in their constructors from the data passed in. The gallery listens to the photo provider
// and rebuilds its content when the list of images changes. The valuation button runs a coroutine
// that calls the curator repository, then invalidates the item and vault providers so that their
// listeners can see the new figure. Text styling and the dark frame come from helpers shared by
// these cards.
const QColor kCardsMuted(0x8A, 0x90, 0x9C);
const QColor kCardsLight(0xE6, 0xE9, 0xEF);
const QColor kCardsLine(0x27, 0x2C, 0x38);
const QColor kCardsPanel(0x12, 0x14, 0x1A);
const QColor kCardsCyan(0x00, 0xE5, 0xFF);
const QColor kCardsRed(0xFF, 0x52, 0x52);

// The label belongs to `parent`; callers use the returned pointer to place it or adjust it
// further.
QLabel* cardsText(const QString& text, QFont font, QColor colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // A palette colour, not a style sheet: pages are built often and sheets are costly to apply.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A rounded dark box for the disposition and the table.
class DarkBox final : public QFrame {
public:
    explicit DarkBox(QWidget* parent)
        : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kCardsLine, 1));
        painter.setBrush(kCardsPanel);
        // A one-pixel pen is centred on the outline, so the half-pixel inset keeps the whole
        // stroke inside the widget. At a width of 100 the outline runs from 0.5 to 99.5; without
        // the inset, half of the stroke would be cut off at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::field,
                                theme::radius::field);
    }
};

// One picture of the gallery, cropped to fill its rounded page; a click opens it full screen.
class GalleryPicture final : public QWidget {
public:
    GalleryPicture(ProviderContainer& container, const QString& url,
                   const std::function<QWidget*()>& emptyCover, QColor accent, QWidget* parent)
        : QWidget(parent)
        , m_container(container) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // An image that cannot be shown is replaced by the same empty cover that an item without
        // photos gets. The placeholder captures `accent` by value because it may be built after
        // this constructor has ended.
        m_image =
            new OfflineImage(container,
                             {.url = url,
                              .height = DetailGallery::kHeight,
                              .fit = BoxFit::Cover,
                              .placeholder =
                                  [accent] {
                                      auto* wait = new QLabel(QStringLiteral("\u2026"));
                                      wait->setAlignment(Qt::AlignCenter);
                                      wait->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
                                      return static_cast<QWidget*>(wait);
                                  },
                              .errorBuilder = emptyCover,
                              .offline = true},
                             this);
        layout->addWidget(m_image);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Taken here, so that the release comes back to this picture rather than to the pager.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The viewer needs a loaded picture, so a click on the placeholder or on the empty cover
        // does nothing.
        if (event->button() != Qt::LeftButton || m_image->shown() != OfflineImage::Shown::Picture)
            return;
        // The coroutine dereferences this pointer, so it must not be null. When the provider
        // cannot be read, a default Haptics object takes its place.
        std::shared_ptr<Haptics> haptics;
        try {
            haptics = m_container.read(hapticsProvider);
        } catch (const std::exception&) {
            haptics = std::make_shared<Haptics>();
        }
        (void)showFullscreenImage(haptics, m_image->picture());
    }

private:
    QCoro::Task<void> showFullscreenImage(std::shared_ptr<Haptics> haptics, QImage picture);

    ProviderContainer& m_container;
    OfflineImage* m_image = nullptr;
};

// Both parameters are taken by value. They then live in the coroutine's frame and stay valid while
// the viewer is open, after mouseReleaseEvent and its locals are gone.
QCoro::Task<void> GalleryPicture::showFullscreenImage(std::shared_ptr<Haptics> haptics, QImage picture) {
    co_await showFullscreenImageViewer(*this, *haptics, std::move(picture));
}

} // namespace

// `key` names the cell, and `key` plus "Value" names the figure inside it: "detailSoldFor" gives
// "detailSoldForValue". The accessible name joins caption and value so that they are read as one
// phrase.
QWidget* detailValueCell(const QString& key, const QString& caption, const QString& value, QColor colour,
                         QWidget* parent) {
    auto* cell = new QWidget(parent);
    cell->setObjectName(key);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xxs);
    column->addWidget(cardsText(caption, theme::spaced(theme::monoFont(10), 1), kCardsMuted, cell));
    QLabel* figure = cardsText(value, theme::uiFont(17, QFont::Bold), colour, cell);
    figure->setObjectName(key + QStringLiteral("Value"));
    column->addWidget(figure);
    cell->setAccessibleName(caption + QStringLiteral(" ") + value);
    return cell;
}

// --- gallery ---------------------------------------------------------------------------------------

DetailGallery::DetailGallery(ProviderContainer& container, QString id, std::optional<QString> cover,
                             std::optional<QString> bladeShape, QString category, QColor accent,
                             QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_cover(std::move(cover))
    , m_bladeShape(std::move(bladeShape))
    , m_category(std::move(category))
    , m_accent(accent) {
    setObjectName(QStringLiteral("detailGallery"));
    setAccessibleName(QStringLiteral("Photos"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Shows the cover before the provider is asked. If the immediate call from listen below yields
    // the same images, render returns early and nothing is built twice.
    render(detailGalleryImages(m_cover, {}));
    container.listen(this, knifePhotosProvider(id),
                     [this](const auto&, const AsyncValue<std::vector<QString>>& photos) {
                         // While the photos load or after a failure, the cover alone.
                         render(detailGalleryImages(m_cover, photos.isData() ? *photos.valueOrNull()
                                                                             : std::vector<QString>{}));
                     },
                     {.fireImmediately = true});
}

// Replaces the whole content widget instead of patching it. The page index lives in m_page,
// outside that widget, and so survives the rebuild.
void DetailGallery::render(QStringList images) {
    // m_rendered is needed for the first call: an item without images passes an empty list, which
    // equals the still empty m_images, and without the flag its empty cover would not be built.
    if (m_rendered && images == m_images)
        return;
    m_rendered = true;
    m_images = std::move(images);
    // Deleting the content also deletes the pages and dots inside it. Both pointers must be
    // cleared here because setCurrentPage and renderDots take a non-null pointer as proof that the
    // widget exists.
    delete m_content;
    m_pages = nullptr;
    m_dots = nullptr;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    // Used at once for an empty gallery and later by pictures that fail to load. It holds `this`,
    // which is valid there because the pictures are descendants of the gallery.
    const auto emptyCover = [this] {
        return static_cast<QWidget*>(new ItemEmptyCover(m_category, m_bladeShape, m_accent));
    };
    // In this branch m_pages stays null, so the setCurrentPage call at the end returns without
    // touching m_page.
    if (m_images.isEmpty()) {
        column->addWidget(emptyCover());
    } else {
        m_pages = new QStackedWidget(m_content);
        // The fixed height matches the height given to each image, so turning pages does not move
        // the cards below.
        m_pages->setFixedHeight(kHeight);
        for (qsizetype i = 0; i < m_images.size(); ++i) {
            auto* picture = new GalleryPicture(m_container, m_images.at(i), emptyCover, m_accent, m_pages);
            picture->setObjectName(QStringLiteral("detailGalleryPage-") + QString::number(i));
            m_pages->addWidget(picture);
        }
        column->addWidget(m_pages);
        // A single image gets neither arrows nor dots, and m_dots stays null.
        if (m_images.size() >= 2) {
            auto* row = new QHBoxLayout;
            auto* previous = new QToolButton(m_content);
            previous->setObjectName(QStringLiteral("detailGalleryPrevious"));
            previous->setAccessibleName(QStringLiteral("Previous photo"));
            previous->setText(QStringLiteral("\u2039"));
            previous->setAutoRaise(true);
            // The arrows do no range check of their own. On the first page this asks for -1, which
            // setCurrentPage turns back into 0.
            connect(previous, &QToolButton::clicked, this, [this] { setCurrentPage(m_page - 1); });
            auto* next = new QToolButton(m_content);
            next->setObjectName(QStringLiteral("detailGalleryNext"));
            next->setAccessibleName(QStringLiteral("Next photo"));
            next->setText(QStringLiteral("\u203A"));
            next->setAutoRaise(true);
            connect(next, &QToolButton::clicked, this, [this] { setCurrentPage(m_page + 1); });
            m_dots = new QWidget(m_content);
            m_dots->setObjectName(QStringLiteral("detailGalleryDots"));
            auto* dots = new QHBoxLayout(m_dots);
            dots->setContentsMargins(0, 0, 0, 0);
            dots->setSpacing(theme::spacing::sm);
            row->addStretch(1);
            row->addWidget(previous);
            row->addWidget(m_dots);
            row->addWidget(next);
            row->addStretch(1);
            column->addLayout(row);
        }
    }
    // Deleting the old content already took it out of this layout, so the new one is the sole
    // entry.
    layout()->addWidget(m_content);
    // The page index is kept when the images change; clamped to the pages there are.
    setCurrentPage(m_page);
}

// The one place where m_page changes, used by the arrow buttons, the arrow keys and render, so
// that index, visible page and dots stay in step.
void DetailGallery::setCurrentPage(int page) {
    if (!m_pages)
        return;
    // With three pages, 3 becomes 2 and -1 becomes 0. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    m_page = std::clamp(page, 0, std::max(0, m_pages->count() - 1));
    m_pages->setCurrentIndex(m_page);
    renderDots();
}

void DetailGallery::renderDots() {
    if (!m_dots)
        return;
    QLayout* dots = m_dots->layout();
    // takeAt hands over the layout item but not the widget it refers to, so each needs its own
    // delete. Removing just the item would leave the old dot visible as a child of m_dots.
    while (QLayoutItem* item = dots->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_images.size(); ++i) {
        auto* dot = new QWidget(m_dots);
        const bool current = i == m_page;
        // The current page is an 18 by 6 pill, the others 6 by 6. The 3-pixel radius is half the
        // height, which makes the small ones round.
        dot->setFixedSize(current ? 18 : 6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg(current ? m_accent.name() : kCardsLine.name()));
        dots->addWidget(dot);
    }
}

void DetailGallery::keyPressEvent(QKeyEvent* event) {
    // The gallery's own arrows when it has the focus; the pager's otherwise.
    if (m_images.size() >= 2 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        // The key is used up even at the first or last page, where clamping leaves the page as it
        // is; it does not go on to the parent widget.
        setCurrentPage(m_page + (event->key() == Qt::Key_Right ? 1 : -1));
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- valuation button ---------------------------------------------------------------------------------

namespace {

const QString kValuationFailed = QStringLiteral("Valuation failed: ");

// Reads the credit figure afresh on each call, so a later renderBusy shows the figure valid at
// that moment.
QString valueButtonText() {
    return QStringLiteral("\U0001F4C8  Value with AI \u00b7 up to ") +
           QString::number(aiActionCredits(u"valuation")) + QStringLiteral(" credits");
}

// Rethrows the stored exception to learn its type. An ApiException supplies its own message
// without the prefix; anything else gets "Valuation failed: " and the general failure text.
// `error` must not be null, since std::rethrow_exception requires a real exception.
QString valuationFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return QString(kValuationFailed + failureText(error));
}

} // namespace

DetailValueButton::DetailValueButton(ProviderContainer& container, QString id, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(id)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("detailValueButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*m_button, QStringLiteral("outlined"));
    // A click handler cannot await, so the coroutine is started detached; run catches failures of
    // the valuation itself and reports them.
    connect(m_button, &QPushButton::clicked, this,
            [this] { runDetached(run(), QStringLiteral("valuation")); });
    layout->addWidget(m_button);
    // Also gives the button its first text and accessible name.
    renderBusy();
}

// Text, accessible name and enabled state all follow from m_busy, so call this after each change
// to it. The name is derived from the text and has to be set second.
void DetailValueButton::renderBusy() {
    m_button->setText(m_busy ? QStringLiteral("\u231B  Valuing\u2026") : valueButtonText());
    m_button->setAccessibleName(accessibleWords(m_button->text()));
    m_button->setEnabled(!m_busy);
}

// Runs one valuation from click to finish. The button is released on success and on failure alike,
// as both paths reach the final block.
QCoro::Task<void> DetailValueButton::run() {
    // Guards against a second start while one is under way, so that one valuation cannot overlap
    // another from this button.
    if (m_busy)
        co_return;
    // The page may be closed while the request is pending. Whatever is needed after the first
    // co_await is therefore copied into locals, and the widget itself is reached only through this
    // QPointer, which becomes null when it is destroyed.
    QPointer<DetailValueButton> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_id;
    // Unlike in the gallery, null is allowed here: the haptic call below tests for it.
    std::shared_ptr<Haptics> haptics;
    try {
        haptics = container.read(hapticsProvider);
    } catch (const std::exception&) {
    }
    // Set before the first co_await, because clicks can arrive as soon as the coroutine is
    // suspended.
    m_busy = true;
    renderBusy();
    // C++ does not allow co_await inside a catch handler. The exception is stored here and the
    // message is shown after the try block.
    std::exception_ptr failure;
    try {
        const auto curator = container.read(curatorRepositoryProvider);
        co_await curator->valueKnife(id);
        if (haptics)
            haptics->heavyImpact();
        // Runs only after valueKnife has succeeded. The item and the vault list are marked stale,
        // and the credit balance is fetched again because a valuation costs credits.
        container.invalidate(knifeProvider(id));
        container.invalidate(vaultListProvider);
        co_await container.notifier(creditBalanceProvider).refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, valuationFailureText(failure));
    // Tested after the last suspension point, since the widget may also have gone while the
    // message was being shown.
    if (self) {
        m_busy = false;
        renderBusy();
    }
}

// --- disposition -------------------------------------------------------------------------------------

DetailDispositionCard::DetailDispositionCard(const Knife& item, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailDisposition"));
    setAccessibleName(QStringLiteral("Disposition"));
    // The figures and their wording come ready from detailDisposition; this constructor chooses
    // only colours and placement. It does not check whether the item was sold: the SOLD tag is
    // added for whichever item is passed.
    const DetailDisposition d = detailDisposition(item);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new DarkBox(this);
    outer->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                               theme::spacing::md);
    column->setSpacing(theme::spacing::sm);
    auto* header = new QHBoxLayout;
    header->addWidget(cardsText(QStringLiteral("DISPOSITION"),
                                theme::spaced(theme::monoFont(11, QFont::Bold), 1.5), kCardsCyan, box));
    header->addStretch(1);
    QLabel* tag = cardsText(QStringLiteral("SOLD"), theme::monoFont(10, QFont::Bold), kCardsCyan, box);
    // The outlined tag needs a border and padding, which a palette cannot give, so this label does
    // use a style sheet.
    tag->setStyleSheet(
        QStringLiteral("color: #00E5FF; border: 1px solid #00E5FF; border-radius: 4px; padding: 1px 6px;"));
    header->addWidget(tag);
    column->addLayout(header);
    auto* cells = new QHBoxLayout;
    cells->addWidget(detailValueCell(QStringLiteral("detailSoldFor"), QStringLiteral("SOLD FOR"), d.soldFor,
                                     kCardsLight, box),
                     1);
    // Cyan for a gain, red for a loss, and grey when the sign is zero.
    const QColor gainColour =
        d.realizedSign > 0 ? kCardsCyan : (d.realizedSign < 0 ? kCardsRed : kCardsMuted);
    cells->addWidget(detailValueCell(QStringLiteral("detailRealized"), QStringLiteral("REALIZED"), d.realized,
                                     gainColour, box),
                     1);
    column->addLayout(cells);
    if (!d.details.isEmpty()) {
        auto* details = new QWidget(box);
        details->setObjectName(QStringLiteral("detailDispositionDetails"));
        auto* wrap = new FlowLayout(details, theme::spacing::md, theme::spacing::xs);
        wrap->setOneLineSizeHint(true);
        for (const QString& text : d.details)
            wrap->addWidget(cardsText(text, theme::monoFont(11), kCardsMuted, details));
        // The details wrap onto more lines as the card narrows. The height-for-width flag makes
        // the parent layout ask how tall they are at the given width; without it the wrapped lines
        // could be cut off.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        details->setSizePolicy(policy);
        column->addWidget(details);
    }
    // Note and sale notes are optional, and an absent one adds no empty line to the card.
    if (d.note) {
        QLabel* note = cardsText(*d.note, theme::monoFont(11), kCardsMuted, box);
        note->setObjectName(QStringLiteral("detailDispositionNote"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    if (d.soldNotes) {
        QLabel* notes = cardsText(*d.soldNotes, theme::uiFont(13), kCardsLight, box);
        notes->setObjectName(QStringLiteral("detailSoldNotes"));
        notes->setWordWrap(true);
        column->addWidget(notes);
    }
}

// --- documents ---------------------------------------------------------------------------------------

DetailDocumentsCard::DetailDocumentsCard(QString id, std::function<void(const QString&)> push,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailDocuments"));
    setAccessibleName(QStringLiteral("Documents"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(this);
    outer->addWidget(panel);
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(
        cardsText(QStringLiteral("DOCUMENTS"), theme::spaced(theme::monoFont(11), 1.5), kCardsMuted, body));
    // This helper captures by reference and is used only inside the constructor. The click handler
    // within it runs later and so copies `push`, `onTap` and `location`.
    const auto row = [&](const QString& key, const QString& mark, const QString& text,
                         const QString& location) {
        auto* button = new QPushButton(mark + QStringLiteral("   ") + text, body);
        button->setObjectName(key);
        button->setAccessibleName(text);
        button->setCursor(Qt::PointingHandCursor);
        theme::setSeeThrough(*button);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; "
                                             "color: #E6E9EF; padding: 10px 0; font-size: 14px; } "
                                             "QPushButton:focus { color: #00E5FF; }"));
        // `onTap` may be empty and is tested. `push` is not, and calling an empty std::function
        // throws, so the caller must supply it. The tap action runs before the navigation.
        connect(button, &QPushButton::clicked, this, [push, onTap, location] {
            if (onTap)
                onTap();
            push(location);
        });
        auto* line = new QHBoxLayout;
        line->addWidget(button, 1);
        line->addWidget(cardsText(QStringLiteral("\u203A"), theme::uiFont(18), kCardsMuted, body));
        column->addLayout(line);
    };
    // The suffix must match the "bill-of-sale" segment registered under ":id" in itemPages.
    row(QStringLiteral("detailBillOfSale"), QStringLiteral("\U0001F9FE"), QStringLiteral("Bill of Sale"),
        vaultItemLocation(id) + QStringLiteral("/bill-of-sale"));
    auto* divider = new QFrame(body);
    theme::setVariant(*divider, QStringLiteral("divider"));
    column->addWidget(divider);
    // This address does not contain the id: the schedule is reached by the same path from any
    // item.
    row(QStringLiteral("detailInsuranceSchedule"), QStringLiteral("\U0001F6E1"),
        QStringLiteral("Insurance schedule"), QStringLiteral("/vault/insurance-schedule"));
    panel->setChild(body);
}

// --- specification table ---------------------------------------------------------------------------------

DetailSpecTable::DetailSpecTable(const std::vector<SpecRow>& rows, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailSpecTable"));
    setAccessibleName(QStringLiteral("Specifications"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new DarkBox(this);
    outer->addWidget(box);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(theme::spacing::lg, theme::spacing::xs, theme::spacing::lg, theme::spacing::xs);
    grid->setHorizontalSpacing(theme::spacing::md);
    // The gaps between lines come from the margins of the labels themselves, so the dividers sit
    // directly against the padded cells.
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, kLabelWidth);
    grid->setColumnStretch(1, 1);
    // `line` counts grid rows and runs ahead of `i`, because dividers take rows too. Three
    // specifications land on grid rows 0, 2 and 4, with dividers on 1 and 3.
    int line = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Object names use the specification's index, not the grid row, so they run 0, 1, 2
        // without gaps.
        const QString index = QString::number(i);
        QLabel* label = cardsText(rows[i].label, theme::uiFont(13), kCardsMuted, box);
        label->setObjectName(QStringLiteral("detailSpecLabel-") + index);
        label->setFixedWidth(kLabelWidth);
        label->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
        QLabel* value = cardsText(rows[i].value, theme::uiFont(13, QFont::Medium), kCardsLight, box);
        value->setObjectName(QStringLiteral("detailSpecValue-") + index);
        value->setWordWrap(true);
        value->setContentsMargins(0, theme::spacing::sm, 0, theme::spacing::sm);
        // Lets a user select and copy a value such as a serial number or a measurement with the
        // mouse.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Top alignment keeps the label level with the first line of a value that wraps. The value
        // has no alignment and so fills its cell, which gives it the full width to wrap in.
        grid->addWidget(label, line, 0, Qt::AlignTop);
        grid->addWidget(value, line, 1);
        ++line;
        // No divider follows the last row. Writing i + 1 < size avoids size - 1, which would wrap
        // around for an empty vector; with no rows the loop is skipped and the box stays empty.
        if (i + 1 < rows.size()) {
            auto* divider = new QFrame(box);
            theme::setVariant(*divider, QStringLiteral("divider"));
            grid->addWidget(divider, line++, 0, 1, 2);
        }
    }
}

} // namespace dadav
