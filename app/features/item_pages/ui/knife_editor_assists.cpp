// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_editor_assists.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/identify/identify_repository.h"
#include "features/item_pages/editor_catalog_assists.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/modal_overlay.h"
#include "shared/offline_image.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <initializer_list>

namespace dadav {

namespace {

// Amber marks the texts that tell why something did not work, in both dialogs.
const QColor kAssistAmber(0xFF, 0xAB, 0x00);
const QColor kAssistThumbGround(0x1E, 0x22, 0x2D);
// The two widths are for the content; the card's margins are added when the panel is placed, and a
// narrow window makes the card smaller.
constexpr int kImportWidth = 440;
constexpr int kCatalogWidth = 760;
// Fixed, so the search dialog keeps its size while hints, the ring and the rows take turns in the
// area.
constexpr int kResultAreaHeight = 240;
constexpr int kThumbSide = 40;
constexpr int kThumbRadius = 6;

// A scroll area as tall as its content, so that the dialog fits its rows until the window is
// too short and then scrolls.
class AssistScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Qt's own hint for a scroll area is limited to a moderate size whatever the content is. This
    // one asks for the full content plus the frame on both sides, and falls back to Qt's as long
    // as no widget is set.
    [[nodiscard]] QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth())
                        : QScrollArea::sizeHint();
    }
};

// A scroll area that lets the glass card show through.
void clearScrollGround(QScrollArea& scroll) {
    scroll.setFrameShape(QFrame::NoFrame);
    // The viewport and the widget inside each paint a ground of their own, so both have to be
    // switched off for the card to be seen.
    scroll.viewport()->setAutoFillBackground(false);
    // Call this after setWidget(): that call turns on the background fill of the inner widget, so
    // clearing it earlier would have no effect.
    if (QWidget* inner = scroll.widget()) {
        inner->setAutoFillBackground(false);
        theme::setSeeThrough(*inner);
    }
}

// The assists' dialog: a glass card with a title, scrolling content and a row of text buttons.
class AssistDialog final : public ModalOverlay {
public:
    // Builds the card from top to bottom: the heading, the scrolling content, then the row of
    // buttons. The caller fills body(), adds its actions and calls show(). Heading and buttons lie
    // outside the scroll area, so they stay in view when the content has to scroll.
    AssistDialog(QWidget& window, const QString& key, const QString& title, bool closesOnOutsideTap,
                 int width)
        : ModalOverlay(window, key)
        , m_closesOnOutsideTap(closesOnOutsideTap)
        , m_width(width) {
        m_card = new GlassPanel(
            GlassPanel::Options{.margin = theme::spacing::xxl, .radius = theme::radius::hero}, this);
        m_card->setObjectName(key + QStringLiteral("Card"));
        m_card->setAccessibleName(title);
        auto* frame = new QWidget(m_card);
        auto* column = new QVBoxLayout(frame);
        m_column = column;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);
        auto* heading = new QLabel(title, frame);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        heading->setWordWrap(true);
        theme::setVariant(*heading, QStringLiteral("title"));
        column->addWidget(heading);
        // Made without a parent, because the scroll area takes ownership in setWidget() below.
        m_content = new QWidget;
        m_body = new QVBoxLayout(m_content);
        m_body->setContentsMargins(0, 0, 0, 0);
        m_body->setSpacing(theme::spacing::sm);
        m_scroll = new AssistScroll(frame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(m_content);
        clearScrollGround(*m_scroll);
        // The stretch gives the scroll area what height is left, so a card that is too short takes
        // it from the content and not from the buttons.
        column->addWidget(m_scroll, 1);
        m_actions = new QHBoxLayout;
        m_actions->setSpacing(theme::spacing::sm);
        // The leading stretch pushes the buttons to the right; they then stand in the order in
        // which they are added.
        m_actions->addStretch(1);
        column->addLayout(m_actions);
        m_card->setChild(frame);
        setPanel(m_card);
    }

    [[nodiscard]] QVBoxLayout* body() const { return m_body; }
    [[nodiscard]] QWidget* content() const { return m_content; }

    // Returns the button so that the caller can connect it, since the dialog itself attaches no
    // behaviour to its actions.
    QPushButton* addAction(const QString& label, const QString& key) {
        auto* button = new QPushButton(label, m_card);
        button->setObjectName(key);
        button->setAccessibleName(label);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        theme::setVariant(*button, QStringLiteral("text"));
        m_actions->addWidget(button);
        return button;
    }

    // Optional: without it, accepting the dialog does nothing.
    void setEnterAction(std::function<void()> action) { m_enter = std::move(action); }
    // Fits the card to its content again once the layouts have caught up (a reason shown).
    void refit() {
        // A zero timer runs after the events already queued, when the labels have their new text.
        // The dialog is the timer's context, so the call is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            // The dialog may have been closed between the request and this call, and a closing
            // panel should not be moved.
            if (isFinished())
                return;
            // The scroll area hides its content's growth from the card's layout: tell it.
            m_scroll->updateGeometry();
            // Drops the sizes cached by the column; without this placePanel() would still measure
            // the height from before the change.
            m_column->invalidate();
            placePanel();
        });
    }
    void setFirstFocus(QWidget* widget) { m_firstFocus = widget; }
    void show() { open(); }

    // Whether no other modal lies above this one: answers for a covered dialog are dropped.
    [[nodiscard]] bool onTop() const {
        // Children are kept in stacking order with the topmost last, so the walk goes backwards
        // and the first visible overlay decides. With a second modal opened over this one, that
        // modal is met first and the answer is false.
        if (isFinished() || !isVisible() || !parentWidget())
            return false;
        const QObjectList& siblings = parentWidget()->children();
        for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
            auto* overlay = qobject_cast<ModalOverlay*>(*it);
            if (overlay && overlay->isVisible())
                return overlay == this;
        }
        return false;
    }

protected:
    // Centres the card in the window, as tall as its content wants but with a margin left on each
    // side. What the window lacks in height is taken up by the scroll area.
    void placePanel() override {
        const int width = std::min(m_width + 2 * theme::spacing::xxl, this->width() - 2 * theme::spacing::lg);
        // Wrapped texts make the height depend on the width, so the final width is worked out
        // first. Without such a dependency heightForWidth() gives no positive number, and the
        // plain size hint is used.
        const int natural =
            m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : m_card->sizeHint().height();
        const int height = std::min(natural, this->height() - 2 * theme::spacing::lg);
        m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    }
    // Runs the enter action if there is one and leaves the dialog open; closing it is up to what
    // that action leads to.
    void accept() override {
        if (m_enter)
            m_enter();
    }
    [[nodiscard]] QWidget* initialFocus() const override { return m_firstFocus; }
    // If outside taps do not close the dialog, the press is accepted here and goes no further: the
    // base class does not see it, and neither does the window below.
    void mousePressEvent(QMouseEvent* event) override {
        if (m_closesOnOutsideTap) {
            ModalOverlay::mousePressEvent(event);
            return;
        }
        event->accept();
    }

private:
    bool m_closesOnOutsideTap;
    int m_width;
    GlassPanel* m_card = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_body = nullptr;
    QHBoxLayout* m_actions = nullptr;
    std::function<void()> m_enter;
    // Becomes null by itself if the widget is deleted before the focus is asked for.
    QPointer<QWidget> m_firstFocus;
};

// A wrapping text in a given colour. The object name is how tests and callers find it, and the
// parent owns the label.
QLabel* assistText(const QString& text, const QString& key, const QColor& colour, QWidget* parent,
                   int weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setFont(theme::uiFont(13, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(12));
    // The colour comes from the theme's muted variant through this property, not from a style
    // sheet of its own.
    label->setProperty(theme::kVariantProperty, QStringLiteral("muted"));
    return label;
}

// Writes a colour with its opacity for a style sheet, since QColor::name() gives only red, green
// and blue. The amber above at 0.1 becomes "rgba(255, 171, 0, 0.1)".
QString rgba(const QColor& colour, qreal alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

// One of the two choice chips of the import dialog.
QPushButton* modeChip(const QString& label, const QString& key, QWidget* parent) {
    auto* chip = new QPushButton(label, parent);
    chip->setObjectName(key);
    chip->setAccessibleName(label);
    // Checkable so that the choice is also exposed as a state and not by colour alone. The chips
    // are not grouped; the controller's overwrite flag keeps the two opposite.
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

// Draws one chip from the controller's state. A selected chip has the full accent as border and
// text over a tenth of it as ground; the other has a faint border, no ground and muted text.
void showChip(QPushButton& chip, bool selected) {
    const QColor cyan = theme::color(theme::Role::Accent);
    chip.setChecked(selected);
    chip.setFont(theme::uiFont(12, selected ? QFont::Bold : QFont::Normal));
    // The first arg() fills %1 to %3 together. Each later one fills the lowest place still open,
    // so the radius has to come before the weight.
    chip.setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; background: %2; color: %3; border-radius: %4px; "
                       "padding: 9px 8px; font-size: 12px; font-weight: %5; }")
            .arg(selected ? cyan.name() : rgba(cyan, 0.2),
                 selected ? rgba(cyan, 0.1) : QStringLiteral("transparent"),
                 selected ? cyan.name() : theme::color(theme::Role::MutedText).name())
            .arg(theme::radius::chip)
            .arg(selected ? QStringLiteral("bold") : QStringLiteral("normal")));
}

// A small cyan ring turning while the search runs.
class BusyRing final : public QWidget {
public:
    explicit BusyRing(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(24, 24);
        setAccessibleName(QStringLiteral("Searching"));
        // Runs from 0 to 360 degrees in 900 ms and starts over without end. It belongs to the
        // ring, so it stops when the ring is deleted with the old contents of the result area.
        auto* turn = new QVariantAnimation(this);
        turn->setStartValue(0);
        turn->setEndValue(360);
        turn->setDuration(900);
        turn->setLoopCount(-1);
        connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
            m_angle = angle.toInt();
            update();
        });
        turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::color(theme::Role::Accent), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the minus makes the
        // ring turn clockwise; at 90 degrees the start is -1440. The arc spans 270 degrees and
        // leaves a quarter open. The inset of 1 keeps the 2 pixel pen inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

// The thumbnail's stand-in: a dark square with a muted picture mark.
QWidget* catalogThumbPlaceholder() {
    auto* thumb = new QLabel;
    thumb->setFixedSize(kThumbSide, kThumbSide);
    thumb->setAlignment(Qt::AlignCenter);
    // Drawn for the screen's pixel ratio so that the mark stays sharp; without an application
    // object the ratio is taken as 1.
    thumb->setPixmap(iconPixmap(Icon::BrokenImage, theme::color(theme::Role::MutedText), 18,
                                qApp ? qApp->devicePixelRatio() : 1.0));
    thumb->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(kAssistThumbGround.name())
                             .arg(kThumbRadius));
    return thumb;
}

// One hit: thumbnail, model, and brand · variant, each cut with an ellipsis.
class CatalogHitRow final : public QAbstractButton {
public:
    // Prepares the texts once and places the thumbnail; the texts are painted, not laid out as
    // labels. The accessible name therefore has to be set here, or a screen reader would find no
    // text.
    CatalogHitRow(ProviderContainer& container, const CatalogResult& hit, int index, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(hit.model) {
        QStringList parts;
        if (!hit.brand.isEmpty())
            parts << hit.brand;
        if (hit.variant && !hit.variant->isEmpty())
            parts << *hit.variant;
        // Empty parts were left out, so the dot stands only between two real ones: "Spyderco" and
        // "Sprint run" give "Spyderco · Sprint run", a brand alone gives just the brand.
        m_subtitle = parts.join(QStringLiteral(" \u00B7 "));
        setObjectName(QStringLiteral("catalogResult%1").arg(index));
        setAccessibleName(m_subtitle.isEmpty() ? m_title : m_title + QStringLiteral(", ") + m_subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The thumbnail's 40 pixels plus the same space above and below it, which is also where it
        // is moved to further down.
        setFixedHeight(kThumbSide + 2 * theme::spacing::sm);
        QWidget* thumb = nullptr;
        if (hit.imageUrl && !hit.imageUrl->isEmpty()) {
            OfflineImageOptions image;
            image.url = *hit.imageUrl;
            image.width = kThumbSide;
            image.height = kThumbSide;
            image.fit = BoxFit::Cover;
            image.mediaWidth = MediaWidth::Thumb;
            // The same square is shown while the picture loads and when it fails, so the row does
            // not change its look or size.
            image.placeholder = catalogThumbPlaceholder;
            image.errorBuilder = catalogThumbPlaceholder;
            thumb = new OfflineImage(container, std::move(image), this);
        } else {
            thumb = catalogThumbPlaceholder();
            thumb->setParent(this);
        }
        thumb->setObjectName(QStringLiteral("catalogThumb%1").arg(index));
        // Lets a press on the picture through to the row, which would otherwise not be clicked
        // there.
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        thumb->move(theme::spacing::sm, theme::spacing::sm);
    }

    // The width is only a starting wish; the list stretches the row, and the texts are cut to
    // whatever width it gets.
    [[nodiscard]] QSize sizeHint() const override { return {320, kThumbSide + 2 * theme::spacing::sm}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The keyboard focus gets a tint twice as strong as the pointer's, and wins when both
        // apply.
        if (underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme::color(theme::Role::Accent, hasFocus() ? 0.12 : 0.06));
            painter.drawRoundedRect(QRectF(rect()), theme::radius::chip, theme::radius::chip);
        }
        // The texts start after the thumbnail with its space on both sides and a little more; the
        // thumbnail is a child widget and paints itself.
        const int left = kThumbSide + 2 * theme::spacing::sm + theme::spacing::xs;
        const int width = this->width() - left - theme::spacing::sm;
        const QFont titleFont = theme::uiFont(13, QFont::DemiBold);
        const QFont subtitleFont = theme::uiFont(12);
        const int titleHeight = QFontMetrics(titleFont).height();
        // Includes the 2 pixel gap between the lines. With no subtitle it is zero, so the title
        // alone is centred in the row.
        const int subtitleHeight = m_subtitle.isEmpty() ? 0 : QFontMetrics(subtitleFont).height() + 2;
        int top = (height() - titleHeight - subtitleHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(theme::color(theme::Role::Text));
        painter.drawText(QRect(left, top, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, width));
        if (m_subtitle.isEmpty())
            return;
        top += titleHeight + 2;
        painter.setFont(subtitleFont);
        painter.setPen(theme::color(theme::Role::MutedText));
        painter.drawText(QRect(left, top, width, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, width));
    }
    void enterEvent(QEnterEvent* event) override {
        // The ground depends on underMouse(), so entering and leaving each ask for a repaint. It
        // is only scheduled here and runs when the state is up to date.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QString m_title;
    QString m_subtitle;
};

// The search dialog's result area, rebuilt from the controller's state; the first rule that
// applies decides what it shows.
void renderCatalogResults(QWidget& area, ProviderContainer& container, const CatalogSearchState& state,
                          const std::function<void(const CatalogResult&)>& pick) {
    // The area must have been given a QVBoxLayout beforehand, as the search dialog does; the cast
    // does not check it.
    auto* layout = static_cast<QVBoxLayout*>(area.layout());
    // The old rows may be the sender of the pick that led here: deleted later, never at once.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden and detached at once, so the old rows are gone from the area before new ones
            // come in, although their deletion waits for the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the item, which is separate from the widget it held; the stretches
        // have no widget and are freed here too.
        delete item;
    }
    // Texts take the whole width and centre their lines; the ring keeps its size.
    const auto centred = [&](QWidget* widget) {
        layout->addStretch(1);
        // No alignment lets a label fill the width so that it can wrap, whereas AlignCenter would
        // hold it to its own size.
        layout->addWidget(widget, 0, qobject_cast<QLabel*>(widget) ? Qt::Alignment() : Qt::AlignCenter);
        layout->addStretch(1);
    };
    const auto centredText = [&](const QString& text, const QString& key, const QColor& colour) {
        QLabel* label = assistText(text, key, colour, &area);
        label->setAlignment(Qt::AlignCenter);
        centred(label);
    };
    // Comes first, so a failure is shown even if the state still has rows from an earlier search.
    if (state.error) {
        centredText(*state.error, QStringLiteral("catalogError"), kAssistAmber);
        return;
    }
    if (state.searching) {
        auto* ring = new BusyRing(&area);
        ring->setObjectName(QStringLiteral("catalogSearching"));
        centred(ring);
        return;
    }
    // The text below spells the number out, so it has to be changed along with kMinQuery.
    if (state.query.size() < CatalogSearchController::kMinQuery) {
        centredText(QStringLiteral("Type at least 2 characters."), QStringLiteral("catalogHint"),
                    theme::color(theme::Role::MutedText));
        return;
    }
    // Reached only with a long enough query, no error and no search under way, so an empty list
    // here does mean no matches.
    if (state.results.empty()) {
        centredText(QStringLiteral("No matches in the catalog."), QStringLiteral("catalogEmpty"),
                    theme::color(theme::Role::MutedText));
        return;
    }
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < state.results.size(); ++i) {
        // Copied, because the click handler keeps the hit, while the controller's results can be
        // replaced before the row is clicked.
        const CatalogResult hit = state.results[i];
        auto* row = new CatalogHitRow(container, hit, static_cast<int>(i), list);
        QObject::connect(row, &QAbstractButton::clicked, row, [pick, hit] { pick(hit); });
        rows->addWidget(row);
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    rows->addStretch(1);
    auto* scroll = new QScrollArea(&area);
    scroll->setObjectName(QStringLiteral("catalogResultList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    clearScrollGround(*scroll);
    layout->addWidget(scroll);
}

// Gives an empty pointer when the provider cannot be read, and the controllers are handed that as
// it is.
std::shared_ptr<IdentifyRepository> assistRepository(ProviderContainer& container) {
    return readOr(container, identifyRepositoryProvider, std::shared_ptr<IdentifyRepository>());
}

} // namespace

// Asks for a product link, has it read, and passes the draft to apply. The controller holds the
// state: the widgets report to it, and its changed signal redraws them. The task ends when the
// dialog closes, whether by an import or by cancelling; the caller is not told which.
QCoro::Task<void> showImportUrlDialog(QWidget* context, ProviderContainer& container, EditorDraftSink apply,
                                      ImportUrlDialogOptions options) {
    if (!context)
        co_return;
    // The dialog lies over the window and not inside the editor, so the editor can be destroyed
    // while it is open. The pointer then turns null, and the draft is not applied.
    QPointer<QWidget> editor(context);
    auto* dialog = new AssistDialog(*context->window(), QStringLiteral("importUrlDialog"),
                                    QStringLiteral("Import from URL"), false, kImportWidth);
    // The dialog is the controller's parent, so they go together and the raw pointers in the
    // connections below stay valid for as long as those connections do.
    auto* controller = new ImportUrlController(assistRepository(container), dialog);
    // Lets the controller ask whether the dialog is still uncovered when an answer arrives.
    controller->setActive([dialog] { return dialog->onTop(); });
    QWidget* content = dialog->content();
    QVBoxLayout* body = dialog->body();

    body->addWidget(assistText(options.intro, QStringLiteral("importUrlIntro"),
                               theme::color(theme::Role::MutedText), content));
    body->addSpacing(theme::spacing::xs);
    QLabel* caption = fieldCaption(QStringLiteral("Product URL"), content);
    body->addWidget(caption);
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("importUrlField"));
    field->setAccessibleName(QStringLiteral("Product URL"));
    field->setPlaceholderText(options.hint);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    caption->setBuddy(field);
    body->addWidget(field);
    QLabel* modeLabel =
        assistText(QStringLiteral("When a field already has a value"), QStringLiteral("importModeLabel"),
                   theme::color(theme::Role::Accent), content);
    body->addSpacing(theme::spacing::xs);
    body->addWidget(modeLabel);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(theme::spacing::sm);
    QPushButton* keep = modeChip(QStringLiteral("Keep mine"), QStringLiteral("importKeepMine"), content);
    QPushButton* overwrite =
        modeChip(QStringLiteral("Overwrite"), QStringLiteral("importOverwrite"), content);
    chips->addWidget(keep, 1);
    chips->addWidget(overwrite, 1);
    body->addLayout(chips);
    // The choice is built in any case and only hidden, so render() can address the chips without
    // asking whether they were offered.
    for (QWidget* part : std::initializer_list<QWidget*>{modeLabel, keep, overwrite})
        part->setVisible(options.offerOverwrite);
    QLabel* reason = assistText(QString(), QStringLiteral("importUrlReason"), kAssistAmber, content);
    body->addWidget(reason);

    QPushButton* cancel = dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("importUrlCancel"));
    QPushButton* submit = dialog->addAction(QStringLiteral("Import"), QStringLiteral("importUrlSubmit"));

    // Sets each changing part from the controller's state, so it can run at any time and in any
    // order with the signals. While a link is read the field and Import are disabled, but the
    // other button stays usable and reads "Close".
    const auto render = [=] {
        const ImportUrlState& s = controller->state();
        field->setEnabled(!s.reading);
        showChip(*keep, !s.overwrite);
        showChip(*overwrite, s.overwrite);
        reason->setText(s.reason.value_or(QString()));
        reason->setVisible(s.reason.has_value());
        cancel->setText(s.reading ? QStringLiteral("Close") : QStringLiteral("Cancel"));
        cancel->setAccessibleName(cancel->text());
        submit->setText(s.reading ? options.reading : QStringLiteral("Import"));
        submit->setAccessibleName(submit->text());
        submit->setEnabled(!s.reading);
        // The reason appears or goes and may wrap over several lines, so the card's height is
        // worked out again.
        dialog->refit();
    };
    const auto start = [controller] {
        // The Enter key comes here without passing the disabled button, so the check has to be
        // made here to prevent a second read alongside the first.
        if (!controller->state().reading)
            runDetached(controller->submit(), QStringLiteral("import from a link"));
    };
    QObject::connect(controller, &ImportUrlController::changed, dialog, render);
    QObject::connect(field, &QLineEdit::textChanged, controller,
                     [controller](const QString& text) { controller->setUrl(text); });
    QObject::connect(keep, &QPushButton::clicked, controller,
                     [controller] { controller->setOverwrite(false); });
    QObject::connect(overwrite, &QPushButton::clicked, controller,
                     [controller] { controller->setOverwrite(true); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    QObject::connect(submit, &QPushButton::clicked, controller, start);
    const bool linkAsSource = options.linkAsSource;
    QObject::connect(controller, &ImportUrlController::imported, dialog,
                     [dialog, editor, apply, controller, linkAsSource](const Json& draft, bool overwriting) {
                         // The signal's draft is constant, so a copy takes the added link.
                         Json given = draft;
                         // Uses the link in its normalised form and not as typed. If there is
                         // none, or the draft is not a JSON object, the draft goes on unchanged.
                         const std::optional<QString> sent = normalizedImportUrl(controller->state().url);
                         if (linkAsSource && sent && given.is_object())
                             given["source_url"] = sent->toStdString();
                         if (editor && apply)
                             apply(given, overwriting);
                         // Closes even when the editor is gone; by then the draft has been handed
                         // over if there was anyone to take it.
                         dialog->finish(true);
                     });
    // Covers each way of closing, so the controller learns of it after Cancel as well as after an
    // import.
    QObject::connect(dialog, &ModalOverlay::finished, controller, [controller] { controller->close(); });
    dialog->setEnterAction(start);
    dialog->setFirstFocus(field);
    // The hidden chips are left out of the tab chain, which then goes from the field straight to
    // Cancel.
    if (options.offerOverwrite) {
        QWidget::setTabOrder(field, keep);
        QWidget::setTabOrder(keep, overwrite);
        QWidget::setTabOrder(overwrite, cancel);
    } else {
        QWidget::setTabOrder(field, cancel);
    }
    QWidget::setTabOrder(cancel, submit);
    // The changed signal comes only with a change, so the first look has to be drawn by hand
    // before the dialog is shown.
    render();
    dialog->show();
    // The future is held in a local across the wait, so the task does not need the dialog again
    // once it has closed.
    const SharedFuture<ModalResult> closed = dialog->result();
    (void)co_await closed;
}

// Searches the catalogue as the member types and passes the picked model's draft to apply. Unlike
// the import dialog it closes on a tap outside and has no enter action, since typing alone starts
// the search. The container and the clock are kept by reference and must outlive the dialog.
QCoro::Task<void> showCatalogSearchDialog(QWidget* context, ProviderContainer& container,
                                          EditorDraftSink apply, Clock& clock, bool impactOnPick) {
    if (!context)
        co_return;
    QPointer<QWidget> editor(context);
    auto* dialog = new AssistDialog(*context->window(), QStringLiteral("catalogSearchDialog"),
                                    QStringLiteral("Search the catalog"), true, kCatalogWidth);
    auto* controller = new CatalogSearchController(assistRepository(container), clock, dialog);
    controller->setActive([dialog] { return dialog->onTop(); });
    // May be empty, so it is tested before use.
    const std::shared_ptr<Haptics> haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    QWidget* content = dialog->content();
    QVBoxLayout* body = dialog->body();

    body->addWidget(assistText(QStringLiteral("Find a known model and we'll fill in its specs. Free."),
                               QStringLiteral("catalogIntro"), theme::color(theme::Role::MutedText),
                               content));
    body->addSpacing(theme::spacing::xs);
    QLabel* caption = fieldCaption(QStringLiteral("Brand or model"), content);
    body->addWidget(caption);
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("catalogSearchField"));
    field->setAccessibleName(QStringLiteral("Brand or model"));
    field->setPlaceholderText(QStringLiteral("e.g. brand + model"));
    field->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                     QLineEdit::LeadingPosition);
    caption->setBuddy(field);
    body->addWidget(field);
    auto* area = new QWidget(content);
    area->setObjectName(QStringLiteral("catalogResults"));
    area->setFixedHeight(kResultAreaHeight);
    // The constructor installs the layout on the area, where renderCatalogResults() expects to
    // find it.
    new QVBoxLayout(area);
    area->layout()->setContentsMargins(0, theme::spacing::sm, 0, 0);
    body->addWidget(area);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"), QStringLiteral("catalogSearchClose"));

    // A catalogue pick always overwrites: the member chose that model.
    const auto pick = [dialog, editor, apply, haptics, impactOnPick](const CatalogResult& hit) {
        // A second click can still arrive while the dialog closes; without this check the draft
        // would be applied twice.
        if (dialog->isFinished())
            return;
        // Feedback needs both a haptics service and the caller's wish for it.
        if (haptics && impactOnPick)
            haptics->mediumImpact();
        if (editor && apply)
            apply(hit.draft, true);
        dialog->finish(true);
    };
    // Builds the whole area anew with each change. The pick function is copied into the rows, so
    // they do not depend on this closure.
    const auto render = [area, &container, controller, pick] {
        renderCatalogResults(*area, container, controller->state(), pick);
    };
    QObject::connect(controller, &CatalogSearchController::changed, dialog, render);
    QObject::connect(field, &QLineEdit::textChanged, controller,
                     [controller](const QString& text) { controller->setText(text); });
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // Tells the controller as soon as the dialog is finished, however that came about.
    QObject::connect(dialog, &ModalOverlay::finished, controller, [controller] { controller->close(); });
    dialog->setFirstFocus(field);
    QWidget::setTabOrder(field, close);
    // The query is still empty here, so this first drawing shows the hint about the minimum
    // length.
    render();
    dialog->show();
    const SharedFuture<ModalResult> closed = dialog->result();
    (void)co_await closed;
}

} // namespace dadav
