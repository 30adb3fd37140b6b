// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/ui/todays_carry_card.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/daily_carry/carry_sharing_controller.h"
#include "features/daily_carry/daily_carry_card.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/glass_panel.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Draws today's carry as a card in two parts, the carried pieces and the sharing panel, each
// thrown away and rebuilt from current state instead of being edited in place. A change of the
// carry or a call to setInputs() leads to render(), while the controller's changed signal or a
// change of connectivity leads to renderSharing(). The sharing widgets only call the controller
// and keep no state of their own. Thumbnails draw from one shared cover cache and show an icon
// until it has their picture. The constructor must build both panels and the controller before it
// listens to the carry, because that listener fires at once.
const QColor kCarryMuted(0x8A, 0x90, 0x9C);
const QColor kCarryGround(0x12, 0x14, 0x1A);

// The label is `size` logical pixels square whatever the screen; only the pixmap behind it grows
// with the parent's pixel ratio. Without a parent the ratio falls back to 1.
QLabel* carryIconLabel(int size, QColor colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(dailyCarryIcon(size, colour, ratio));
    label->setFixedSize(size, size);
    return label;
}

// `key` becomes the object name by which tests and other code can find the chip, and `name` is the
// fuller wording for screen readers, since the visible text is a single word.
QPushButton* carryChip(const QString& text, const QString& key, const QString& name, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setObjectName(key);
    chip->setAccessibleName(name);
    theme::setVariant(*chip, QStringLiteral("chip"));
    chip->setFont(theme::monoFont(11));
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

} // namespace

QPixmap dailyCarryIcon(int size, QColor colour, qreal pixelRatio) {
    // The bitmap is allocated in device pixels and then tagged with the ratio, so the painting
    // below can stay in logical units: size 16 at ratio 2 gives 32 by 32 pixels that are still
    // drawn as 16 by 16.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap holds undefined pixels. It has to be cleared to transparent, or the SourceIn
    // fill would also colour whatever lies outside the drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer svg(QStringLiteral(":/assets/todays_carry.svg"));
    svg.render(&painter, QRectF(0, 0, size, size));
    // The colour replaces the drawing's own, keeping its shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), colour);
    return pixmap;
}

DailyCarryThumbnail::DailyCarryThumbnail(KnifeThumbnails& covers, const Knife& item, int size,
                                         QWidget* parent)
    : QWidget(parent)
    , m_covers(&covers)
    , m_url(item.coverImageUrl.value_or(QString())) {
    setObjectName(QStringLiteral("dailyCarryThumbnail-") + item.id);
    setFixedSize(size, size);
    m_icon = dailyCarryIcon(16, kCarryMuted, devicePixelRatioF());
    // Without a cover address there is nothing to wait for, so the widget never subscribes and
    // keeps the icon.
    if (m_url.isEmpty())
        return;
    // The cache announces covers for every thumbnail drawing from it, so each one picks out its
    // own by address. Connecting before the first takeCover() means that an announcement made from
    // that call onwards is not missed.
    connect(&covers, &KnifeThumbnails::coverReady, this, [this](const QString& url) {
        if (url == m_url)
            takeCover();
    });
    takeCover();
}

void DailyCarryThumbnail::takeCover() {
    // The cache is held through a QPointer, which turns null once the cache is destroyed, so a
    // thumbnail that outlives it keeps what it already shows.
    if (!m_covers)
        return;
    const QImage cover = m_covers->cover(m_url);
    // A null image means no picture at hand; m_picture stays as it is, and a later coverReady for
    // this address tries again.
    if (cover.isNull())
        return;
    // The cache holds the picture at a card's size: cut the middle square out at this size.
    const qreal ratio = devicePixelRatioF();
    const QSize box = size() * ratio;
    // Expanding makes the shorter side fit the box and lets the longer one overshoot. For a 48 box
    // at ratio 1, a 300 by 200 cover becomes 72 by 48, and the copy below starts at x = (72 - 48)
    // / 2 = 12, dropping 12 pixels on either side.
    const QImage scaled = cover.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    m_picture = QPixmap::fromImage(scaled.copy(
        QRect(QPoint((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2), box)));
    m_picture.setDevicePixelRatio(ratio);
    update();
}

void DailyCarryThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    // The rounded ground goes down first, so it shows around the icon and through any transparent
    // part of a cover.
    painter.fillPath(shape, kCarryGround);
    if (!m_picture.isNull()) {
        painter.setClipPath(shape);
        painter.drawPixmap(rect(), m_picture);
        return;
    }
    // The icon's bitmap is larger than its drawn size on dense screens, so centring uses the
    // logical size: a 16 icon in a 48 thumbnail starts at (48 - 16) / 2 = 16.
    const QSizeF icon = m_icon.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - icon.width()) / 2, (height() - icon.height()) / 2), m_icon);
}

TodaysCarryCard::TodaysCarryCard(ProviderContainer& container, KnifeThumbnails& covers, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_covers(covers) {
    setObjectName(QStringLiteral("todaysCarryCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    // The gaps are the ones below; kept small, so that the vault's header leaves room for cards.
    outer->setSpacing(0);
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::md, .radius = 16}, this);
    outer->addWidget(panel);
    m_body = new QWidget(panel);
    panel->setChild(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);

    m_sharingPanel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::sm, .radius = 16}, this);
    m_sharingPanel->setObjectName(QStringLiteral("carrySharing"));
    m_sharingBody = new QWidget(m_sharingPanel);
    static_cast<GlassPanel*>(m_sharingPanel)->setChild(m_sharingBody);
    // A layout built with a widget as its parent installs itself there, which is why
    // renderSharing() can reach it through layout() without a field for it.
    new QVBoxLayout(m_sharingBody);
    m_sharingBody->layout()->setContentsMargins(0, 0, 0, 0);
    outer->addSpacing(theme::spacing::xs);
    outer->addWidget(m_sharingPanel);
    outer->addSpacing(theme::spacing::xs);
    m_sharingPanel->hide();
    // The message callback holds a guarded pointer instead of `this`, so a message that arrives
    // after the card is gone is dropped.
    QPointer<TodaysCarryCard> self(this);
    m_sharing = new CarrySharingController(
        container,
        [self](const QString& text) {
            if (self)
                showSnackBar(self, SnackBarRequest{.text = text});
        },
        this);
    connect(m_sharing, &CarrySharingController::changed, this, [this] { renderSharing(); });
    // This listener does not ask for an immediate call; the first build of the sharing controls is
    // left to render().
    container.listen(this, isOnlineProvider, [this](const auto&, const auto&) { renderSharing(); });
    // This must stay last: firing immediately runs render() inside the constructor, and that
    // already uses m_body, m_sharing and the sharing panel.
    container.listen(this, todaysCarryProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

void TodaysCarryCard::renderSharing() {
    // Every sharing control is a child of this one widget, so deleting it removes them with their
    // connections and takes it out of the body's layout. On the first call the pointer is null and
    // the delete does nothing.
    delete m_sharingContent;
    m_sharingContent = new QWidget(m_sharingBody);
    m_sharingBody->layout()->addWidget(m_sharingContent);
    auto* column = new QVBoxLayout(m_sharingContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    CarrySharingController* sharing = m_sharing;
    const bool online = sharing->online();
    // The one-line summary needs both conditions: while there are unsaved changes the form stays
    // open even if editing has been switched off.
    if (!sharing->editing() && !sharing->dirty()) {
        auto* row = new QHBoxLayout;
        auto* icon =
            new QLabel(sharing->share() ? QStringLiteral("🌐") : QStringLiteral("🔒"), m_sharingContent);
        icon->setStyleSheet(QStringLiteral("color: #8A909C;"));
        row->addWidget(icon);
        auto* text = new QLabel(sharing->summary(), m_sharingContent);
        text->setObjectName(QStringLiteral("carrySharingSummary"));
        text->setFont(theme::uiFont(12));
        row->addWidget(text, 1);
        auto* edit = new QPushButton(QStringLiteral("Edit sharing"), m_sharingContent);
        edit->setObjectName(QStringLiteral("carrySharingEdit"));
        theme::setVariant(*edit, QStringLiteral("text"));
        connect(edit, &QPushButton::clicked, sharing, [sharing] { sharing->setEditing(true); });
        row->addWidget(edit);
        column->addLayout(row);
        return;
    }
    auto* switchRow = new QHBoxLayout;
    const QString title = QStringLiteral("Share to the Rizaz Aviv");
    auto* label = new QLabel(title, m_sharingContent);
    label->setFont(theme::uiFont(14, QFont::DemiBold));
    switchRow->addWidget(label, 1);
    auto* toggle = new ToggleSwitch(title, m_sharingContent);
    toggle->setObjectName(QStringLiteral("carrySharingSwitch"));
    toggle->setCheckable(true);
    toggle->setChecked(sharing->share());
    toggle->setEnabled(online && !sharing->saving());
    // The handler hangs on clicked, which setChecked() does not emit, so rebuilding the form with
    // the stored value never counts as the user flipping the switch.
    connect(toggle, &QAbstractButton::clicked, sharing, [sharing](bool on) {
        runDetached(sharing->setShare(on), QStringLiteral("carry sharing switch"));
    });
    switchRow->addWidget(toggle);
    column->addLayout(switchRow);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // With sharing on, the form offers a caption and a save button; with it off there is only
    // "Done", which works offline too because it just closes the form.
    if (sharing->share()) {
        if (!sharing->profilePublic()) {
            auto* note = new QHBoxLayout;
            auto* text =
                new QLabel(QStringLiteral("Your profile is private, so this won't show in the feed yet."),
                           m_sharingContent);
            text->setObjectName(QStringLiteral("carrySharingPrivate"));
            text->setWordWrap(true);
            theme::setVariant(*text, QStringLiteral("muted"));
            note->addWidget(text, 1);
            auto* settings = new QPushButton(QStringLiteral("Settings"), m_sharingContent);
            settings->setObjectName(QStringLiteral("carrySharingSettings"));
            theme::setVariant(*settings, QStringLiteral("text"));
            connect(settings, &QPushButton::clicked, this, [this] {
                // If reading the router or pushing the page throws a standard exception, or there
                // is no router, the click simply does nothing.
                try {
                    if (const auto router = m_container.read(routerProvider))
                        (void)router->push(QStringLiteral("/profile/settings"));
                } catch (const std::exception&) {
                }
            });
            note->addWidget(settings);
            column->addLayout(note);
        }
        auto* caption = new QPlainTextEdit(m_sharingContent);
        caption->setObjectName(QStringLiteral("carrySharingCaption"));
        caption->setAccessibleName(QStringLiteral("Optional caption"));
        caption->setPlaceholderText(QStringLiteral("Optional caption"));
        caption->setTabChangesFocus(true);
        // The stored caption is filled in before textChanged is connected, so a rebuild does not
        // send the text back to the controller as an edit.
        caption->setPlainText(sharing->caption());
        caption->setEnabled(online && !sharing->saving());
        const int line = caption->fontMetrics().lineSpacing();
        caption->setFixedHeight(line * 3 + 16);
        connect(caption, &QPlainTextEdit::textChanged, sharing, [caption, sharing] {
            QString text = caption->toPlainText();
            // The limit counts UTF-16 units, so a paste that brings the text to 285 is cut back to
            // 280. Signals are blocked while the shortened text is put back, or this handler would
            // run again from within itself. The cursor is then moved to the end, because
            // setPlainText() resets it to the start.
            if (text.size() > 280) {
                text.truncate(280);
                const QSignalBlocker block(caption);
                caption->setPlainText(text);
                caption->moveCursor(QTextCursor::End);
            }
            sharing->setCaption(text);
        });
        column->addWidget(caption);
        if (!online) {
            auto* offline =
                new QLabel(QStringLiteral("This feature needs an internet connection."), m_sharingContent);
            offline->setObjectName(QStringLiteral("carrySharingOffline"));
            theme::setVariant(*offline, QStringLiteral("muted"));
            column->addWidget(offline);
        }
        auto* save = new QPushButton(
            sharing->saving() ? QStringLiteral("Saving…") : QStringLiteral("Save sharing"), m_sharingContent);
        save->setObjectName(QStringLiteral("carrySharingSave"));
        theme::setVariant(*save, QStringLiteral("outlined"));
        save->setEnabled(online && !sharing->saving());
        connect(save, &QPushButton::clicked, sharing, [sharing] {
            // The controller is passed as an argument, not captured: a coroutine copies its
            // parameters into its own frame, whereas captures would vanish with the temporary
            // lambda at the first suspension.
            runDetached(
                [](CarrySharingController* c) -> QCoro::Task<void> { (void)co_await c->save(true); }(sharing),
                QStringLiteral("carry sharing save"));
        });
        actions->addWidget(save);
    } else {
        auto* done = new QPushButton(QStringLiteral("Done"), m_sharingContent);
        done->setObjectName(QStringLiteral("carrySharingDone"));
        theme::setVariant(*done, QStringLiteral("text"));
        done->setEnabled(!sharing->saving());
        connect(done, &QPushButton::clicked, sharing, [sharing] { sharing->setEditing(false); });
        actions->addWidget(done);
    }
    column->addLayout(actions);
}

// Replaces all inputs at once and redraws. Until the first call the scope is empty and both
// callbacks are unset.
void TodaysCarryCard::setInputs(TodaysCarryInputs inputs) {
    m_inputs = std::move(inputs);
    render();
}

void TodaysCarryCard::render() {
    // `today` stays empty while the provider is loading, when it has failed and when reading it
    // throws, so all of these look the same as a day without a pick.
    std::optional<DailyCarry> today;
    try {
        const auto value = m_container.read(todaysCarryProvider);
        if (value.hasValue())
            today = *value.valueOrNull();
    } catch (const std::exception&) {
    }
    const TodaysCarryContent content = todaysCarryContent(today, m_inputs.scoped, m_inputs.latestCategories);
    m_sharing->sync(today);
    // Visibility follows the pieces that can be shown, not the mere existence of a carry.
    m_sharingPanel->setVisible(!content.carried.empty());
    // Builds the controls only if nothing has done so yet, for instance a changed signal during
    // sync(). Later redraws of the pieces do not by themselves rebuild the form.
    if (!m_sharingContent)
        renderSharing();
    delete m_content;
    m_content = new QWidget(m_body);
    m_body->layout()->addWidget(m_content);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::spacing::sm);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(theme::spacing::xs);
    auto* pick = carryChip(QStringLiteral("Pick"), QStringLiteral("carryPick"),
                           QStringLiteral("Pick today's carry"), m_content);
    auto* spin = carryChip(QStringLiteral("Spin"), QStringLiteral("carrySpin"),
                           QStringLiteral("Spin today's carry"), m_content);
    // The handlers keep their own copy, as `content` is gone by the time of a click. The
    // callbacks, in contrast, are looked up in m_inputs at that moment and skipped if unset.
    const QStringList categories = content.categories;
    connect(pick, &QPushButton::clicked, this, [this, categories] {
        if (m_inputs.onPick)
            m_inputs.onPick(categories);
    });
    connect(spin, &QPushButton::clicked, this, [this, categories] {
        if (m_inputs.onSpin)
            m_inputs.onSpin(categories);
    });
    chips->addWidget(pick);
    chips->addWidget(spin);

    // The chips' layout has no owner yet; this branch and the one below each add it to their own
    // row.
    if (content.carried.empty()) {
        row->addWidget(carryIconLabel(17, theme::color(theme::Role::Accent), m_content));
        auto* text = new QLabel(m_content);
        text->setObjectName(QStringLiteral("carryEmpty"));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setText(QStringLiteral(
            "<b>Today's carry</b><span style=\"color:#8A909C\"> \u00b7 Nothing picked yet</span>"));
        text->setAccessibleName(QStringLiteral("Today's carry \u00b7 Nothing picked yet"));
        row->addWidget(text, 1);
        row->addLayout(chips);
        return;
    }
    auto* left = new QVBoxLayout;
    left->setSpacing(theme::spacing::xs);
    auto* header = new QLabel(todaysCarryHeader(content.pocketValue), m_content);
    header->setObjectName(QStringLiteral("carryHeader"));
    header->setFont(theme::spaced(theme::monoFont(10, QFont::Normal, true), 1));
    header->setStyleSheet(QStringLiteral("color: #00E5FF;"));
    left->addWidget(header);
    auto* strip = new QWidget(m_content);
    strip->setObjectName(QStringLiteral("carryStrip"));
    strip->setFixedHeight(62 + theme::spacing::sm);
    auto* pieces = new QHBoxLayout(strip);
    pieces->setContentsMargins(0, 0, 0, 0);
    pieces->setSpacing(theme::spacing::sm);
    for (const KnifeRef& item : content.carried) {
        auto* cell = new QWidget(strip);
        cell->setFixedWidth(72);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(theme::spacing::xxs);
        // Each entry must point to a knife, since it is dereferenced here unchecked. The 48 wide
        // thumbnail sits centred in the 72 wide cell, with 12 left on either side.
        cellColumn->addWidget(new DailyCarryThumbnail(m_covers, *item, 48, cell), 0, Qt::AlignHCenter);
        const QString title = item->title().trimmed();
        auto* name = new QLabel(cell);
        name->setObjectName(QStringLiteral("carryPiece-") + item->id);
        name->setFont(theme::uiFont(11));
        name->setAlignment(Qt::AlignHCenter);
        const QString shown = title.isEmpty() ? QStringLiteral("Untitled item") : title;
        // The text is measured with the label's own font, so setFont() has to come first. Names
        // wider than the cell end in an ellipsis, and the tooltip and accessible name carry them
        // in full.
        name->setText(name->fontMetrics().elidedText(shown, Qt::ElideRight, 72));
        name->setToolTip(shown);
        name->setAccessibleName(shown);
        cellColumn->addWidget(name);
        pieces->addWidget(cell);
    }
    // The strip is stretched to the scroller's width when there are few pieces; this takes up the
    // spare room and keeps the cells on the left.
    pieces->addStretch(1);
    auto* scroller = new QScrollArea(m_content);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(strip);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setFixedHeight() has already resized the strip, so its height can be read here before any
    // layout has run.
    scroller->setFixedHeight(strip->height());
    scroller->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    auto* stripRow = new QHBoxLayout;
    stripRow->addWidget(scroller, 1);
    stripRow->addLayout(chips);
    left->addLayout(stripRow);
    row->addLayout(left, 1);
}

} // namespace dadav
