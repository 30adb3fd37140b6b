// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/daily_carry/daily_carry_spin.h"
#include "features/daily_carry/ui/daily_carry_sheets.h"
#include "features/daily_carry/ui/todays_carry_card.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/flow_layout.h"
#include "shared/modal_overlay.h"
#include "util/format.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace dadav {

namespace {

// Draws the reels and runs the spin sheet around one DailyCarrySpin, which holds the selection,
// the timers and the results. Chips and buttons call into it, its changed signal leads to
// render(), and render() reads the whole state back into the widgets, so the sheet keeps no second
// copy to fall out of step. The slots share the sheet's KnifeThumbnails and repaint when a cover
// arrives. The sheet ends through its ModalOverlay, either dismissed or finished with a choice,
// and the spin is closed before the sheet is destroyed.
const QColor kSpinMuted(0x8A, 0x90, 0x9C);
const QColor kSpinLine(0x27, 0x2C, 0x38);
const QColor kSpinCyan(0x00, 0xE5, 0xFF);
// Used for both the slot and the scroll area around it. It has to hold the 94-point box, three
// lines of text and the gaps between them.
constexpr int kReelHeight = 150;

// Selected: cyan at 14 % with a cyan border; unselected: a dark grey border.
const QString kSpinChipStyle = QStringLiteral(
    "QPushButton { border: 1px solid #272C38; }"
    "QPushButton:checked { background: rgba(0, 229, 255, 36); color: #E6E9EF; border-color: #00E5FF; }");

// A checkable button flips itself when clicked; render() then sets the state the spin really
// holds.
QPushButton* spinChip(const QString& key, QWidget* parent) {
    auto* chip = new QPushButton(parent);
    chip->setObjectName(key);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*chip, QStringLiteral("chip"));
    chip->setFont(theme::monoFont(12));
    chip->setStyleSheet(kSpinChipStyle);
    return chip;
}

// Draws an 8-point dot at the screen's density: at a ratio of 2 the pixmap is 16 by 16 pixels.
// With the ratio set on the pixmap, the painter still works in points, so the ellipse stays 8
// wide.
QPixmap labelDot(const QColor& colour, qreal ratio) {
    QPixmap dot(QSize(8, 8) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    return dot;
}

} // namespace

// The border starts in the stopped colour, matching m_spinning being false, so a first setState()
// without a spin starts no fade. The thumbnails are held by reference and must outlive the slot.
CarrySlot::CarrySlot(KnifeThumbnails& thumbnails, QString key, QWidget* parent)
    : QWidget(parent)
    , m_thumbnails(thumbnails)
    , m_key(std::move(key))
    , m_border(kSpinLine) {
    setObjectName(QStringLiteral("carrySlot-") + m_key);
    setFixedSize(kWidth, kReelHeight);
    setAccessibleName(m_key);
    m_borderFade = new QVariantAnimation(this);
    m_borderFade->setDuration(80);
    connect(m_borderFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_border = value.value<QColor>();
        update();
    });
    // The loader is shared by every reel, so a slot repaints only for the cover of the piece it is
    // showing now. A piece without a cover URL matches nothing.
    connect(&m_thumbnails, &KnifeThumbnails::coverReady, this, [this](const QString& url) {
        if (m_item && m_item->coverImageUrl == url)
            update();
    });
}

// Called on every change of the spin, many times while the reels run. The fade therefore starts
// only when spinning flips; restarting it on each call would keep it from reaching its end colour.
// The comparison has to come before m_spinning is overwritten.
void CarrySlot::setState(KnifeRef item, bool blanked, bool spinning) {
    if (spinning != m_spinning) {
        m_borderFade->stop();
        // Starting from the colour on screen avoids a jump when the state flips again before the
        // 80 ms are over.
        m_borderFade->setStartValue(m_border);
        m_borderFade->setEndValue(spinning ? kSpinCyan : kSpinLine);
        m_borderFade->start();
    }
    m_item = std::move(item);
    m_blanked = blanked;
    m_spinning = spinning;
    // While spinning the name is the key alone, as the piece keeps changing. Once stopped, the
    // title and, where there is one, the value are added, so a piece worth 130 ends in ", $130".
    QString name = m_key;
    if (!spinning && m_item) {
        name += QStringLiteral(": ") + dailyCarryPieceTitle(*m_item);
        if (m_item->currentValue)
            name += QStringLiteral(", ") + money(m_item->currentValue);
    }
    setAccessibleName(name);
    update();
}

void CarrySlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the 1-point border wholly inside the widget: the box runs from 0.5
    // to 93.5, so the stroke covers 0 to 94.
    const QRectF box(0.5, 0.5, kWidth - 1, kWidth - 1);
    QPainterPath clip;
    clip.addRoundedRect(box, 10, 10);
    painter.fillPath(clip, QColor(0x12, 0x14, 0x1A));
    const QString url = m_item && m_item->coverImageUrl ? *m_item->coverImageUrl : QString();
    // A null image stands for three cases: a blanked reel, a piece without a cover, and a cover
    // not loaded yet. All get the icon, and coverReady brings the repaint in the last case.
    const QImage cover = m_blanked || url.isEmpty() ? QImage() : m_thumbnails.cover(url);
    if (!cover.isNull()) {
        // The clip rounds the cover's corners and is undone before the border is drawn; otherwise
        // the outer half of the stroke would be cut off.
        painter.save();
        painter.setClipPath(clip);
        paintCarryCover(painter, box, cover);
        painter.restore();
    } else {
        painter.drawPixmap(QPointF(box.center().x() - 12, box.center().y() - 12),
                           dailyCarryIcon(24, kSpinMuted, devicePixelRatioF()));
    }
    // Drawn after the cover, which would otherwise paint over its inner half.
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);

    // top moves down line by line, by each font's own height plus a gap, starting just below the
    // 94-point box.
    int top = kWidth + theme::spacing::xs;
    const QFont keyFont = theme::monoFont(11);
    const QFontMetrics keyMetrics(keyFont);
    painter.setFont(keyFont);
    painter.setPen(kSpinCyan);
    painter.drawText(QRect(0, top, kWidth, keyMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     keyMetrics.elidedText(m_key, Qt::ElideRight, kWidth));
    top += keyMetrics.height() + theme::spacing::xs;
    // Title and value wait until the reels have stopped; an empty slot shows its key alone.
    if (m_spinning || !m_item)
        return;
    const QFont lineFont = theme::uiFont(13);
    const QFontMetrics lineMetrics(lineFont);
    painter.setFont(lineFont);
    painter.setPen(theme::color(theme::Role::Text));
    painter.drawText(QRect(0, top, kWidth, lineMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     lineMetrics.elidedText(m_item->title(), Qt::ElideRight, kWidth));
    top += lineMetrics.height() + theme::spacing::xs;
    if (!m_item->currentValue)
        return;
    painter.setPen(kSpinMuted);
    painter.drawText(QRect(0, top, kWidth, lineMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     lineMetrics.elidedText(money(m_item->currentValue), Qt::ElideRight, kWidth));
}

// Builds the widgets once; later changes go through render(). The container is captured by the
// cover loader and must outlive the sheet.
DailyCarryPickerSheet::DailyCarryPickerSheet(ProviderContainer& container, std::vector<KnifeRef> items,
                                             const QStringList& categories,
                                             const QStringList& excludedLabelIds, QWidget* parent)
    : QWidget(parent)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("carrySpinSheet"));
    // A container without a random source yields an empty function, which is tested before the
    // call; the platform-seeded source is then used. Tests supply a scripted one here.
    const DailyCarryRandomSource random =
        readOr(container, dailyCarryRandomProvider, DailyCarryRandomSource());
    m_spin = new DailyCarrySpin(std::move(items), categories, excludedLabelIds,
                                {.clock = readOr(container, dailyCarryClockProvider, &Clock::system()),
                                 .random = random ? random() : platformSeededCarryRandom(),
                                 .haptics = m_haptics},
                                this);
    const qreal ratio = devicePixelRatioF();
    // Covers are asked for in device pixels so they stay sharp on dense screens: 94 points at a
    // ratio of 1.25 is 117.5, cut to 117.
    m_thumbnails =
        new KnifeThumbnails([&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
                            QSize(int(CarrySlot::kWidth * ratio), int(CarrySlot::kWidth * ratio)), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Spin today's carry"), this);
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    header->addWidget(title, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("carrySpinCount"));
    m_count->setFont(theme::monoFont(12, QFont::Normal, true));
    theme::setVariant(*m_count, QStringLiteral("muted"));
    header->addWidget(m_count);
    column->addLayout(header);
    auto* note = new QLabel(QStringLiteral("Pick categories. Your vault picks the pieces."), this);
    theme::setVariant(*note, QStringLiteral("muted"));
    column->addWidget(note);

    auto* categoryBox = new QWidget(this);
    auto* categoryWrap = new FlowLayout(categoryBox, theme::spacing::sm, theme::spacing::xs);
    categoryWrap->setOneLineSizeHint(true);
    categoryWrap->setContentsMargins(0, 0, 0, 0);
    QList<QWidget*> tabOrder;
    for (const QString& key : m_spin->categories()) {
        auto* chip = spinChip(QStringLiteral("carrySpinCategory-") + key, categoryBox);
        // clicked, unlike toggled, is not emitted by setChecked(), so render() can update the
        // chips without calling back into the spin.
        connect(chip, &QPushButton::clicked, this, [this, key] { m_spin->toggle(key); });
        categoryWrap->addWidget(chip);
        m_categoryChips.emplace_back(key, chip);
        tabOrder << chip;
    }
    column->addWidget(categoryBox);

    const std::vector<KnifeLabel> labels = m_spin->labels();
    // Without labels, neither the heading nor an empty row is added.
    if (!labels.empty()) {
        auto* heading = new QLabel(QStringLiteral("EXCLUDE LABELS"), this);
        heading->setFont(theme::spaced(theme::monoFont(11), 1));
        theme::setVariant(*heading, QStringLiteral("muted"));
        column->addWidget(heading);
        auto* labelBox = new QWidget(this);
        auto* labelWrap = new FlowLayout(labelBox, theme::spacing::sm, theme::spacing::xs);
        labelWrap->setOneLineSizeHint(true);
        labelWrap->setContentsMargins(0, 0, 0, 0);
        for (const KnifeLabel& label : labels) {
            auto* chip = spinChip(QStringLiteral("carrySpinLabel-") + label.id, labelBox);
            // The leading space sets the name apart from the dot; the accessible name leaves it
            // out and says what checking the chip does.
            chip->setText(QStringLiteral(" ") + label.name);
            chip->setAccessibleName(QStringLiteral("Exclude ") + label.name);
            chip->setIcon(QIcon(labelDot(QColor::fromRgba(resolveLabelColor(label.color).argb), ratio)));
            chip->setIconSize(QSize(8, 8));
            // A copy for the lambda, since labels is a local that ends with the constructor.
            const QString id = label.id;
            connect(chip, &QPushButton::clicked, this, [this, id] { m_spin->toggleExcludedLabel(id); });
            labelWrap->addWidget(chip);
            m_labelChips.emplace_back(id, chip);
            tabOrder << chip;
        }
        column->addWidget(labelBox);
    }

    auto* reels = new QScrollArea(this);
    reels->setObjectName(QStringLiteral("carrySpinReels"));
    reels->setFrameShape(QFrame::NoFrame);
    reels->setFixedHeight(kReelHeight);
    reels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reels->setWidgetResizable(true);
    reels->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area itself out of the Tab order, which is meant to step through chips and
    // buttons.
    reels->setFocusPolicy(Qt::NoFocus);
    m_reelStrip = new QWidget(reels);
    m_reelStrip->setAutoFillBackground(false);
    theme::setSeeThrough(*m_reelStrip);
    m_reelRow = new QHBoxLayout(m_reelStrip);
    m_reelRow->setContentsMargins(0, 0, 0, 0);
    m_reelRow->setSpacing(theme::spacing::md);
    // The stretch stays last in the row and pushes the reels to the left; renderReels() counts on
    // it being there.
    m_reelRow->addStretch(1);
    reels->setWidget(m_reelStrip);
    column->addWidget(reels);

    m_pocket = new QLabel(this);
    m_pocket->setObjectName(QStringLiteral("carrySpinPocket"));
    // The height is fixed so that nothing below moves when the text appears or is cleared.
    m_pocket->setFixedHeight(20);
    m_pocket->setFont(theme::monoFont(13, QFont::Normal, true));
    m_pocket->setStyleSheet(QStringLiteral("color: #00E5FF;"));
    column->addWidget(m_pocket);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::spacing::sm);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("carrySpinCancel"));
    theme::setVariant(*m_cancel, QStringLiteral("outlined"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_haptics)
            m_haptics->selectionClick();
        // The overlay is looked up at the click and may be null, in which case the button does
        // nothing more.
        if (ModalOverlay* overlay = ModalOverlay::of(this))
            overlay->dismiss();
    });
    m_spinButton = new QPushButton(this);
    m_spinButton->setObjectName(QStringLiteral("carrySpinButton"));
    // spin() is a coroutine and a click handler cannot await it, so it runs detached. "Spin" and
    // "Spin again" share this handler.
    const auto spin = [this] { runDetached(m_spin->spin(), QStringLiteral("carry spin")); };
    connect(m_spinButton, &QPushButton::clicked, this, spin);
    m_again = new QPushButton(QStringLiteral("Spin again"), this);
    m_again->setObjectName(QStringLiteral("carrySpinAgain"));
    theme::setVariant(*m_again, QStringLiteral("outlined"));
    connect(m_again, &QPushButton::clicked, this, spin);
    m_keep = new QPushButton(QStringLiteral("Keep it"), this);
    m_keep->setObjectName(QStringLiteral("carrySpinKeep"));
    connect(m_keep, &QPushButton::clicked, this, [this] { keep(); });
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_spinButton, 2);
    buttons->addWidget(m_again, 1);
    buttons->addWidget(m_keep, 1);
    column->addLayout(buttons);
    // Chips come first in reading order, then the buttons. setTabOrder links just two widgets at a
    // time, so the loop chains each one to the next.
    tabOrder << m_cancel << m_spinButton << m_again << m_keep;
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(m_spin, &DailyCarrySpin::changed, this, [this] { render(); });
    // The signal reports later changes only, so the first state has to be drawn by hand, after
    // every widget that render() touches exists.
    render();
}

// The spin is a child object, deleted later by the base class, so it can still be closed here.
// After keep() this is a second close, which close() has to tolerate.
DailyCarryPickerSheet::~DailyCarryPickerSheet() {
    stopReels();
}

void DailyCarryPickerSheet::stopReels() {
    m_spin->close();
}

// Slots are rebuilt only when the selected keys change. Rebuilding on every change would replace
// them in mid-spin and lose their border fades.
void DailyCarryPickerSheet::renderReels() {
    const QStringList keys = m_spin->selectedKeys();
    if (keys != m_reelKeys) {
        // Deleted at once, not later, so the old slots are out of the layout before the new ones
        // are counted in and no two share an object name.
        for (CarrySlot* slot : m_slots)
            delete slot;
        m_slots.clear();
        m_reelKeys = keys;
        for (const QString& key : keys) {
            auto* slot = new CarrySlot(*m_thumbnails, key, m_reelStrip);
            // count() - 1 is the place just before the stretch: 0 for the first reel, 1 for the
            // second, so the reels keep the order of keys.
            m_reelRow->insertWidget(m_reelRow->count() - 1, slot);
            m_slots.push_back(slot);
        }
    }
    for (CarrySlot* slot : m_slots) {
        // The key is read back from the object name, "carrySlot-pen" giving "pen", so the prefix
        // must match the one set in the slot's constructor.
        const QString key = slot->objectName().mid(QStringLiteral("carrySlot-").size());
        slot->setState(m_spin->shown(key), m_spin->blanked(key), m_spin->spinning());
    }
}

// Can run at any time and any number of times, as it sets every changing property from the spin
// instead of adjusting the last state.
void DailyCarryPickerSheet::render() {
    const bool spinning = m_spin->spinning();
    const int chosen = m_spin->selectedCount();
    m_count->setText(QStringLiteral("%1 categories").arg(chosen));
    for (const auto& [key, chip] : m_categoryChips) {
        const bool selected = m_spin->isSelected(key);
        const int eligible = m_spin->eligibleCount(key);
        chip->setChecked(selected);
        chip->setText((selected ? QStringLiteral("\u2713 ") : QString()) + key + QStringLiteral(" \u00b7 ") +
                      QString::number(eligible));
        chip->setAccessibleName(key + QStringLiteral(", %1 pieces").arg(eligible));
        // A category with no eligible piece cannot be picked, and nothing can be changed while the
        // reels run. The count reflects the excluded labels, so a chip may turn on or off as
        // labels are toggled.
        chip->setEnabled(!spinning && eligible > 0);
    }
    for (const auto& [id, chip] : m_labelChips) {
        chip->setChecked(m_spin->excludedLabelIds().contains(id));
        chip->setEnabled(!spinning);
    }
    renderReels();
    const std::optional<double> pocket = m_spin->pocketValue();
    m_pocket->setText(pocket ? QStringLiteral("Pocket value: ") + money(pocket) : QString());
    // Results alone are not enough: the reels must have stopped too. This one flag swaps "Spin"
    // for "Spin again" and "Keep it".
    const bool finished = !spinning && !m_spin->results().empty();
    // Locks the button alone; Escape still closes the sheet in mid-spin.
    m_cancel->setEnabled(!spinning);
    m_spinButton->setVisible(!finished);
    m_spinButton->setText(spinning ? QStringLiteral("Spinning\u2026") : QStringLiteral("Spin"));
    m_spinButton->setEnabled(m_spin->canSpin());
    m_again->setVisible(finished);
    m_keep->setVisible(finished);
}

// Reached from the button and from Enter, so it checks for itself that there is a finished result
// to keep.
void DailyCarryPickerSheet::keep() {
    if (m_spin->spinning() || m_spin->results().empty())
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    // The choice is copied before the spin is closed, and the spin is closed before the overlay
    // finishes, so no timer fires while the sheet is going away.
    const DailyCarryChoice choice = m_spin->choice();
    stopReels();
    if (ModalOverlay* overlay = ModalOverlay::of(this))
        overlay->finish(QVariant::fromValue(choice));
}

// Handles both Enter keys. Other keys go to QWidget, which leaves them to the parents; that is how
// Escape gets past the sheet.
void DailyCarryPickerSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A focused button means what it says; otherwise Enter takes the sheet's main step.
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        button && isAncestorOf(button))
        button->click();
    else if (m_keep->isVisible())
        keep();
    else if (m_spinButton->isEnabled())
        m_spinButton->click();
    // Enter is used up even when no step was open, as in mid-spin, so it does not travel on to the
    // widgets behind.
    event->accept();
}

} // namespace dadav
