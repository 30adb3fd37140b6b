// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_editor_dates.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "core/time/lenient_iso.h"
#include "core/time/timestamp.h"
#include "features/item_pages/editor_availability.h"
#include "features/item_pages/editor_wishlist_draft.h"
#include "features/item_pages/knife_detail.h"
#include "features/selling/ui/cross_post_sheet.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_repository.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/date_picker_dialog.h"
#include "shared/snack_bar.h"
#include "util/format.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets the item editor change the acquired and sold dates, list a saved item for sale and turn the
// form into a wishlist draft. The widgets keep one KnifeEditorState by reference, so a picked day
// or a saved listing goes straight into the form. The longer steps are coroutines that can end
// after the editor has closed, so they hold QPointers and check them before writing a result back.
// The wishlist hand-off raises state.busy while it runs, which turns away a second start.
const QString kSoldNeedsAcquired =
    QStringLiteral("Set Date acquired to today or earlier before setting Date sold.");
const QString kWishlistFailed = QStringLiteral("Couldn't open wishlist: ");

// Pads by hand so that early years keep four digits: 4 July 812 becomes 0812-07-04.
QString dayText(const QDate& day) {
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// Rethrows to get at the message, so error must not be null. A thrown value outside std::exception
// gives the prefix followed by "Unknown error".
QString failedText(const QString& prefix, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString(prefix + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return QString(prefix + QStringLiteral("Unknown error"));
}

// Builds the sheet without a parent, so the caller has to hand it on to an owner. A click finishes
// the overlay around the sheet with the list's id, which addEditorItemToWishlist() reads as the
// choice.
QWidget* wishlistSheet(const std::vector<Wishlist>& lists) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("editorWishlistSheet"));
    auto* column = new QVBoxLayout(sheet);
    auto* heading = new QLabel(QStringLiteral("Add to which wishlist?"), sheet);
    heading->setFont(theme::monoFont(13, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: #00E5FF;"));
    column->addWidget(heading);
    for (const Wishlist& list : lists) {
        auto* button = new QPushButton(sheet);
        button->setObjectName(QStringLiteral("editorWishlist-") + list.id);
        // The button has no text of its own, as name and count are child labels, so a screen
        // reader needs this.
        button->setAccessibleName(list.name);
        button->setCursor(Qt::PointingHandCursor);
        theme::setSeeThrough(*button);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 10px 4px; } "
                           "QPushButton:focus, QPushButton:hover { background: #1E222D; }"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(theme::spacing::xs, 0, theme::spacing::xs, 0);
        auto* name = new QLabel(list.name, button);
        name->setStyleSheet(QStringLiteral("color: #E6E9EF; font-size: 14px;"));
        auto* count = new QLabel(QString::number(list.itemCount), button);
        count->setStyleSheet(QStringLiteral("color: #8A909C; font-size: 13px;"));
        row->addWidget(name, 1);
        row->addWidget(count);
        // A push button takes its size from its own text and icon, not from the layout inside it,
        // so the row's height is set here.
        button->setMinimumHeight(40);
        const QString id = list.id;
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, id] {
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(id);
        });
        column->addWidget(button);
    }
    return sheet;
}

} // namespace

// Null, blank and unreadable text give none, which the pickers treat as no date. A plain day is
// tried first and becomes midnight local time, to match the local now in pick(); the lenient
// parser gets what the first attempt can't read.
std::optional<QDateTime> editorStoredDate(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QDate day = QDate::fromString(text->trimmed(), Qt::ISODate);
    if (day.isValid())
        return QDateTime(day, QTime(0, 0));
    if (const std::optional<Timestamp> stamp = parseLenientIso(text->trimmed()))
        return stamp->toQDateTime().toLocalTime();
    return std::nullopt;
}

// The state and the clock are kept by reference and must outlive the field. An empty picker falls
// back to showDatePickerDialog, and haptics may be null.
EditorDateField::EditorDateField(QString key, QString label, KnifeEditorState& state, EditorDateKind kind,
                                 std::shared_ptr<Haptics> haptics, Clock& clock, Picker picker,
                                 QWidget* parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_state(state)
    , m_kind(kind)
    , m_haptics(std::move(haptics))
    , m_clock(clock)
    , m_picker(picker ? std::move(picker) : Picker(showDatePickerDialog)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, theme::spacing::md);
    column->setSpacing(theme::spacing::xs);
    auto* caption = new QLabel(label, this);
    caption->setProperty(theme::kVariantProperty, QStringLiteral("muted"));
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    m_field = new QPushButton(this);
    m_field->setObjectName(m_key);
    m_field->setAccessibleName(label);
    m_field->setCursor(Qt::PointingHandCursor);
    m_field->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; background: #1E222D; "
                       "border: 1px solid #272C38; border-radius: 12px; color: #E6E9EF; } "
                       "QPushButton:focus { border-color: #00E5FF; }"));
    caption->setBuddy(m_field);
    // Dropping the task handle doesn't stop the coroutine, which has already started and runs on
    // by itself.
    connect(m_field, &QPushButton::clicked, this, [this] { (void)pick(); });
    row->addWidget(m_field, 1);
    if (m_kind == EditorDateKind::Acquired) {
        m_clear = new QToolButton(this);
        m_clear->setObjectName(m_key + QStringLiteral("Clear"));
        m_clear->setText(QStringLiteral("\u2715"));
        m_clear->setToolTip(QStringLiteral("Clear date acquired"));
        m_clear->setAccessibleName(QStringLiteral("Clear date acquired"));
        m_clear->setAutoRaise(true);
        connect(m_clear, &QToolButton::clicked, this, [this] {
            if (m_haptics)
                m_haptics->selectionClick();
            date().reset();
            render();
        });
        row->addWidget(m_clear);
    }
    column->addLayout(row);
    render();
}

// Gives a reference into the form's state, so resetting or assigning it changes the form at once.
std::optional<QString>& EditorDateField::date() const {
    return m_kind == EditorDateKind::Acquired ? m_state.acquiredDate : m_state.soldAt;
}

// Shows the stored text as it is, even when it can't be read as a date. Nothing here watches the
// state, so a change to the date has to be followed by this call to appear.
void EditorDateField::render() {
    const std::optional<QString>& shown = date();
    m_field->setText(shown ? *shown : QStringLiteral("Not set"));
    QPalette palette = m_field->palette();
    m_field->setStyleSheet(m_field->styleSheet().replace(
        QRegularExpression(QStringLiteral("color: #[0-9A-F]{6}; \\}")),
        shown ? QStringLiteral("color: #E6E9EF; }") : QStringLiteral("color: #8A909C; }")));
    if (m_clear)
        m_clear->setVisible(shown.has_value());
}

// Both dates are read anew at each call, so a change in one field moves the other's limits. With
// 2020-05-01 acquired, 2021-03-15 sold and today 2026-03-10, the acquired picker ends on the sale
// day and the sold picker runs from 2020-05-01 to today.
QCoro::Task<void> EditorDateField::pick() {
    QPointer<EditorDateField> self(this);
    const std::optional<QDateTime> acquired = editorStoredDate(m_state.acquiredDate);
    const std::optional<QDateTime> sold = editorStoredDate(m_state.soldAt);
    const QDateTime now = m_clock.nowUtc().toQDateTime().toLocalTime();
    DatePickerBounds bounds;
    if (m_kind == EditorDateKind::Acquired) {
        bounds = acquiredDatePickerBounds(acquired, sold, now);
    } else {
        const std::optional<DatePickerBounds> soldBounds = soldDatePickerBounds(acquired, sold, now);
        // No bounds means that no sale day is possible, as when the acquired day is 2026-12-24 and
        // today is 2026-03-10. The user gets the message and no picker.
        if (!soldBounds) {
            co_await buzzAndShow(self, m_haptics, kSoldNeedsAcquired);
            co_return;
        }
        bounds = *soldBounds;
    }
    if (m_haptics)
        m_haptics->selectionClick();
    const std::optional<QDate> picked = co_await m_picker(this, bounds.first, bounds.initial, bounds.last);
    // The field can be destroyed while the picker is open, and date() and render() need it alive.
    // A cancelled picker leaves the stored day as it was.
    if (!picked || !self)
        co_return;
    date() = dayText(*picked);
    render();
}

// The choice between the note and the button is made once, here, so a block built for a new item
// doesn't gain the button when the item is saved.
EditorAvailabilityBlock::EditorAvailabilityBlock(ProviderContainer& container, KnifeEditorState& state,
                                                 bool editing, bool profilePublic, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_state(state)
    , m_profilePublic(profilePublic) {
    setObjectName(QStringLiteral("editorAvailability"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, theme::spacing::md);
    column->setSpacing(theme::spacing::sm);
    auto* summary = new QLabel(editorAvailabilitySummary(state), this);
    summary->setObjectName(QStringLiteral("editorAvailabilitySummary"));
    summary->setStyleSheet(QStringLiteral("color: #C9CED8;"));
    summary->setWordWrap(true);
    column->addWidget(summary);
    if (!editing || !state.base) {
        auto* note = new QLabel(QStringLiteral("Save this piece before listing it."), this);
        note->setObjectName(QStringLiteral("editorAvailabilitySaveFirst"));
        note->setStyleSheet(QStringLiteral("color: #8A909C;"));
        column->addWidget(note);
        return;
    }
    auto* sell = new QPushButton(QStringLiteral("🏷  Sell / List"), this);
    sell->setObjectName(QStringLiteral("editorSellList"));
    sell->setAccessibleName(QStringLiteral("Sell / List"));
    sell->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*sell, QStringLiteral("text"));
    QPointer<QLabel> summaryLabel(summary);
    connect(sell, &QPushButton::clicked, this, [this, summaryLabel] {
        if (!m_state.base)
            return;
        // The sheet opens on the form's own, possibly unsaved, listing and saves to the item itself;
        // the form takes the saved values back only while the editor is still shown, so that a save
        // that ends after the editor has gone never reaches a later form.
        QPointer<EditorAvailabilityBlock> self(this);
        // The values are copied at the click, so typing in the form afterwards doesn't alter what
        // the sheet was given.
        const CaseListingValues current{.askCurrency = m_state.askCurrency,
                                        .askKind = m_state.askKind,
                                        .askNote = m_state.askNote,
                                        .askPrice = m_state.askPrice,
                                        .forSaleAt = m_state.forSaleAt};
        auto copyBack = [self, summaryLabel](const CaseListingValues& saved) {
            // isVisible() is also false when a parent is hidden, so hiding the whole page counts
            // as well.
            if (!self || !self->isVisible())
                return;
            KnifeEditorState& state = self->m_state;
            state.forSaleAt = saved.forSaleAt;
            state.askPrice = saved.askPrice;
            state.askCurrency = saved.askCurrency;
            state.askKind = saved.askKind;
            state.askNote = saved.askNote;
            if (summaryLabel)
                summaryLabel->setText(editorAvailabilitySummary(state));
        };
        // A click handler can't await, so the sheet's task is detached to run on after the handler
        // returns.
        runDetached(CrossPostSheet::show(this, m_container, *m_state.base, current, m_profilePublic,
                                         std::move(copyBack)),
                    QStringLiteral("editor listing"));
    });
    column->addWidget(sell, 0, Qt::AlignLeft);
}

// Runs in a fixed order: draft, lists, choice, navigation. A dismissed sheet or a vanished context
// leaves id empty, so nothing opens. A failure while loading, creating or choosing is kept and
// shown as a message at the end.
QCoro::Task<void> addEditorItemToWishlist(QWidget* context, ProviderContainer& container,
                                          KnifeEditorState& state,
                                          std::function<void(QString location, QVariant extra)> go) {
    QPointer<QWidget> self(context);
    if (state.busy)
        co_return;
    // The focused field's typing is already in the state: every field writes through as it changes.
    const auto haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
    QUrl backendBase;
    try {
        backendBase = backendOrigin(*container.read(vaultRepositoryProvider));
    } catch (const std::exception&) {
    }
    // Taken before the first await, so edits made while the lists load don't reach the draft.
    const Json draft = editorWishlistDraft(state, backendBase);
    // Raised before the first await, so a second tap during loading meets the check above and
    // returns.
    state.busy = true;
    std::exception_ptr failure;
    try {
        const auto repository = container.read(wishlistRepositoryProvider);
        std::vector<Wishlist> lists = co_await repository->lists();
        // The list just created goes into lists, so the single-list branch takes it without
        // asking. The cached lists are invalidated because they don't hold it yet.
        if (lists.empty()) {
            lists.push_back(co_await repository->createList(QStringLiteral("Wishlist")));
            container.invalidate(wishlistListsProvider);
        }
        std::optional<QString> id;
        if (self && lists.size() == 1) {
            id = lists.front().id;
        } else if (self) {
            const ModalResult chosen = co_await showModalBottomSheet(self, wishlistSheet(lists));
            if (chosen)
                id = chosen->toString();
        }
        if (id && self) {
            if (haptics)
                haptics->selectionClick();
            // The route takes a QVariant, so the draft goes through JSON text; a null member stays
            // present as a key with a null value.
            const QVariant extra =
                QJsonDocument::fromJson(QByteArray::fromStdString(draft.dump())).toVariant();
            // Lowered before navigation, as the route change may close the editor and the function
            // returns straight after.
            state.busy = false;
            // Encoding keeps an id with reserved characters in one piece: a&b becomes a%26b.
            const QString location =
                QStringLiteral("/wishlist/new?list=") + QString::fromUtf8(QUrl::toPercentEncoding(*id));
            if (go)
                go(location, extra);
            else
                container.read(routerProvider)->go(location, extra);
            co_return;
        }
    } catch (...) {
        // co_await isn't allowed inside a catch handler, so the exception is kept and shown below.
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, failedText(kWishlistFailed, failure));
    if (self)
        state.busy = false;
}

} // namespace dadav
