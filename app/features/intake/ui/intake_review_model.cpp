// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/ui/intake_review_model.h"

#include "core/theme/theme.h"
#include "features/intake/intake_repository.h"
#include "features/intake/ui/intake_entry_view.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/icons.h"
#include "shared/money_input_formatter.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace dadav {

namespace {

// The gap is split between neighbours: each card gives up 3 above and 3 below, so two cards stand
// 6 apart.
constexpr int kCardGap = 6;
constexpr int kCardPadding = 14;
constexpr int kMenuSize = 32;
constexpr int kPriceHeight = 40;
// Room for the painted "$", which the price editor must not cover.
constexpr int kPrefixWidth = 22;

QString sectionHeading(const QString& name, std::size_t count) {
    return name + QStringLiteral(" (") + QString::number(count) + u')';
}

// The first two lines of `text` in `font` within `width`, the second ending in "…" when cut.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the line; its start and length mean nothing before this
        // call.
        line.setLineWidth(width);
        lastStart = line.textStart();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    // Asking for a third line is the test for text left over.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // The cut line is made again from its start with all the remaining text, not from the piece
    // that wrapping kept, so the "…" comes where the width runs out rather than after the last
    // whole word.
    if (more && !lines.isEmpty())
        lines.back() = QFontMetrics(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return lines;
}

} // namespace

// Both pointers may be null: without a repository the list is empty, and without thumbnails only
// local photos are shown. The model works on a copy of the entries, which refresh() later compares
// with the queue.
IntakeReviewModel::IntakeReviewModel(std::shared_ptr<IntakeRepository> repository,
                                     KnifeThumbnails* thumbnails, QObject* parent)
    : QAbstractListModel(parent)
    , m_repository(std::move(repository))
    , m_thumbnails(thumbnails) {
    if (m_thumbnails)
        connect(m_thumbnails, &KnifeThumbnails::coverReady, this, &IntakeReviewModel::coverReady);
    m_shown = m_repository ? m_repository->entries() : std::vector<IntakeEntry>();
    // Maps an entry's id to its position in m_shown. It must be rebuilt whenever m_shown is
    // replaced, because entryAt() and priceText() use the position unchecked.
    for (int i = 0; i < static_cast<int>(m_shown.size()); ++i)
        m_entryIndex.insert(m_shown[static_cast<std::size_t>(i)].id, i);
    m_rows = buildRows();
}

// Swaps the queue under a full reset, since no row of the old one can be matched to the new.
// Whether the added group is open carries over.
void IntakeReviewModel::setRepository(std::shared_ptr<IntakeRepository> repository) {
    beginResetModel();
    m_repository = std::move(repository);
    m_shown = m_repository ? m_repository->entries() : std::vector<IntakeEntry>();
    m_entryIndex.clear();
    for (int i = 0; i < static_cast<int>(m_shown.size()); ++i)
        m_entryIndex.insert(m_shown[static_cast<std::size_t>(i)].id, i);
    // Typed prices and photos belong to the queue they were made for.
    m_priceTexts.clear();
    m_localThumbnails.clear();
    m_addingAll = false;
    m_rows = buildRows();
    endResetModel();
}

// Sorts m_shown into sections, keeping the queue's order within each. The pointers live for this
// call alone; the rows keep ids instead, so they survive the replacement of m_shown.
std::vector<IntakeReviewModel::Row> IntakeReviewModel::buildRows() const {
    std::vector<const IntakeEntry*> needs, looking, failed, ready, added;
    for (const IntakeEntry& e : m_shown) {
        switch (e.status) {
        case IntakeStatus::needsDetails:
            needs.push_back(&e);
            break;
        case IntakeStatus::looking:
            looking.push_back(&e);
            break;
        case IntakeStatus::failed:
            failed.push_back(&e);
            break;
        case IntakeStatus::ready:
            ready.push_back(&e);
            break;
        case IntakeStatus::committed:
            added.push_back(&e);
            break;
        }
    }
    // Entries still being looked up share the first section, after those that need details: two of
    // one and one of the other read "Needs details (3)".
    needs.insert(needs.end(), looking.begin(), looking.end());
    std::vector<Row> rows;
    auto section = [&](const QString& name, const std::vector<const IntakeEntry*>& entries) {
        if (entries.empty())
            return;
        rows.push_back({RowKind::Heading, sectionHeading(name, entries.size()), {}});
        for (const IntakeEntry* e : entries)
            rows.push_back({RowKind::Entry, {}, e->id});
    };
    section(QStringLiteral("Needs details"), needs);
    section(QStringLiteral("Failed"), failed);
    section(QStringLiteral("Ready"), ready);
    // The group's row and count stay while it is closed; its entries become rows when it is open.
    if (!added.empty()) {
        rows.push_back({RowKind::AddedGroup, sectionHeading(QStringLiteral("Added"), added.size()), {}});
        if (m_addedExpanded)
            for (const IntakeEntry* e : added)
                rows.push_back({RowKind::Entry, {}, e->id});
    }
    return rows;
}

// Brings the list up to date with the smallest change that fits. Equal rows in equal order need
// just dataChanged, one entry in a new place is a row move, and anything else is a reset, which
// closes an open editor. Until one of these happens m_rows holds the old order while m_shown is
// already new.
void IntakeReviewModel::refresh() {
    std::vector<IntakeEntry> before = std::move(m_shown);
    m_shown = m_repository ? m_repository->entries() : std::vector<IntakeEntry>();
    m_entryIndex.clear();
    for (int i = 0; i < static_cast<int>(m_shown.size()); ++i)
        m_entryIndex.insert(m_shown[static_cast<std::size_t>(i)].id, i);
    // Entries that left the queue leave their thumbnails behind.
    for (auto it = m_localThumbnails.begin(); it != m_localThumbnails.end();)
        it = m_entryIndex.contains(it.key()) ? std::next(it) : m_localThumbnails.erase(it);
    std::vector<Row> rows = buildRows();
    // Past this test m_rows and the new rows have the same keys in the same order, whether they
    // began so or moveOneRow() made them so. The loop below relies on that to pair them by
    // position.
    if (!sameKeys(rows, m_rows) && !moveOneRow(rows)) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // These pointers reach into the local copy of the old entries, which therefore must stay
    // unchanged until the loop ends.
    QHash<QString, const IntakeEntry*> old;
    for (const IntakeEntry& e : before)
        old.insert(e.id, &e);
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        Row& r = m_rows[static_cast<std::size_t>(row)];
        const Row& now = rows[static_cast<std::size_t>(row)];
        if (r.kind != RowKind::Entry) {
            // A heading's count can change without its row moving, as when an entry passes from
            // one section to another.
            if (r.text != now.text) {
                r.text = now.text;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        const IntakeEntry* entry = entryAt(row);
        const IntakeEntry* was = old.value(r.entryId);
        if (!entry || !was || !(*entry == *was)) {
            // The entry's photo may be what changed, so the cached image goes and thumbnail() asks
            // the queue again at the next paint.
            if (entry)
                m_localThumbnails.remove(entry->id);
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

// The form of std::equal with both ends gives false for lists of different length instead of
// reading past the shorter one.
bool IntakeReviewModel::sameKeys(const std::vector<Row>& a, const std::vector<Row>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Row& x, const Row& y) { return x.key() == y.key(); });
}

bool IntakeReviewModel::moveOneRow(const std::vector<Row>& rows) {
    // One entry that changed section (a finished lookup, a save) moves as one row, so that the
    // other rows, and a price being typed in one of them, stay as they are.
    if (rows.size() != m_rows.size())
        return false;
    // Trims the equal rows from both ends; what is left, from first up to but not including last,
    // is the stretch where the lists differ. A single move must begin at one edge of it and end at
    // the other.
    std::size_t first = 0;
    while (first < rows.size() && rows[first].key() == m_rows[first].key())
        ++first;
    std::size_t last = rows.size();
    while (last > first && rows[last - 1].key() == m_rows[last - 1].key())
        --last;
    // A move disturbs at least two positions. One differing row means that a row was replaced.
    if (last - first < 2)
        return false;
    // Takes the list by value, so the trial removal leaves the real rows alone.
    auto without = [](std::vector<Row> list, std::size_t at) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        return list;
    };
    const auto firstIndex = static_cast<int>(first);
    const auto lastIndex = static_cast<int>(last - 1);
    std::vector<Row> moved;
    int from = -1;
    int to = -1;
    // With heading N, a, b, heading R, c turning into N, b, R, a, c, the stretch is positions 1 to
    // 3. Entry a leads it in the old list and ends it in the new, and without a both lists read N,
    // b, R, c: it moved from 1 to 3. The test on the kind keeps headings from being moved.
    if (m_rows[first].kind == RowKind::Entry && rows[last - 1].key() == m_rows[first].key() &&
        sameKeys(without(m_rows, first), without(rows, last - 1))) {
        from = firstIndex; // moved down
        to = lastIndex;
    } else if (m_rows[last - 1].kind == RowKind::Entry && rows[first].key() == m_rows[last - 1].key() &&
               sameKeys(without(m_rows, last - 1), without(rows, first))) {
        from = lastIndex; // moved up
        to = firstIndex;
    } else {
        return false;
    }
    // Qt names the destination as the row to insert before, counted while the moved row is still
    // in place. Going down from 1 to 3 is therefore announced as 4; going up needs no correction.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    Row row = m_rows[static_cast<std::size_t>(from)];
    m_rows.erase(m_rows.begin() + from);
    // Here the row has already been taken out, so the plain final position is right in both
    // directions.
    m_rows.insert(m_rows.begin() + to, row);
    endMoveRows();
    return true;
}

// Locks or frees the prices of all rows at once, through priceEnabled(). A repeated call with the
// same value returns early and so causes no needless reset.
void IntakeReviewModel::setAddingAll(bool running) {
    if (m_addingAll == running)
        return;
    // Set before any signal, so that a view which reads back at once gets the new state.
    m_addingAll = running;
    // Starting closes a price editor that is open: no price changes while the saves run.
    if (running) {
        // No row changes here; the reset is used for its effect on the view, which drops its
        // editors.
        beginResetModel();
        endResetModel();
    } else if (!m_rows.empty()) {
        // The check for rows above is needed because index(0) of an empty list is invalid.
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {PriceEnabledRole});
    }
}

// The flag may flip before the reset begins, because rowCount() counts m_rows and those are
// replaced inside it.
void IntakeReviewModel::toggleAdded() {
    m_addedExpanded = !m_addedExpanded;
    beginResetModel();
    m_rows = buildRows();
    endResetModel();
}

// Rows of a flat list have no children, which Qt expects to hear as zero for a valid parent.
int IntakeReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

IntakeReviewModel::RowKind IntakeReviewModel::kind(int row) const {
    // Unlike entryAt(), this throws std::out_of_range for a row that does not exist.
    return m_rows.at(static_cast<std::size_t>(row)).kind;
}

// Null for a row out of range, a heading, the group's row, or an entry no longer in m_shown. The
// pointer is good until the next refresh() or setRepository(), so do not keep it.
const IntakeEntry* IntakeReviewModel::entryAt(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    if (r.kind != RowKind::Entry)
        return nullptr;
    const auto it = m_entryIndex.constFind(r.entryId);
    return it == m_entryIndex.cend() ? nullptr : &m_shown[static_cast<std::size_t>(*it)];
}

// Gives -1 also for an added entry whose group is closed, since it has no row then. The id must
// not be empty: headings carry an empty one and would match.
int IntakeReviewModel::rowOf(const QString& entryId) const {
    for (int row = 0; row < rowCount(); ++row)
        if (m_rows[static_cast<std::size_t>(row)].entryId == entryId)
            return row;
    return -1;
}

// The first read formats the entry's price and keeps the text; later reads return what is kept. A
// typed "12.5" thus stays "12.5" and is not rewritten as "12.50" under the user's hands.
QString IntakeReviewModel::priceText(const QString& entryId) const {
    if (const auto it = m_priceTexts.constFind(entryId); it != m_priceTexts.cend())
        return *it;
    const auto at = m_entryIndex.constFind(entryId);
    const QString text = at == m_entryIndex.cend()
                             ? QString()
                             : intakePriceText(m_shown[static_cast<std::size_t>(*at)].purchasePrice);
    m_priceTexts.insert(entryId, text);
    return text;
}

void IntakeReviewModel::editPrice(const QString& entryId, const QString& text) {
    // The text is kept before the queue is told, so a read of the price during setPrice() already
    // finds what was typed. Text that is not a number reaches the queue as no price.
    m_priceTexts.insert(entryId, text);
    if (m_repository)
        m_repository->setPrice(entryId, intakePriceFromText(text));
}

// Both flags() and PriceEnabledRole ask here, so a field painted as open is also one the view may
// edit.
bool IntakeReviewModel::priceEnabled(const IntakeEntry& entry) const {
    return !m_addingAll && entry.status != IntakeStatus::committed && !entry.saveLocked();
}

// Tries the sources in order: the cached local image, the queue's local photo, the entry's photo
// address, then the cover address in its draft. Local bytes come first because they need no
// download.
QImage IntakeReviewModel::thumbnail(const IntakeEntry& entry) const {
    if (const auto it = m_localThumbnails.constFind(entry.id); it != m_localThumbnails.cend())
        return *it;
    if (m_repository) {
        if (const std::optional<QByteArray> bytes = m_repository->localPhoto(entry.id)) {
            QImage image = QImage::fromData(*bytes);
            // Decoding and scaling on each paint would be slow, so a reduced copy is cached. Twice
            // the tile's size leaves detail for dense screens, and expanding covers the whole
            // square; the delegate crops the overhang.
            if (!image.isNull())
                image = image.scaled(
                    QSize(IntakeReviewDelegate::kThumbnailSize, IntakeReviewDelegate::kThumbnailSize) * 2,
                    Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            m_localThumbnails.insert(entry.id, image);
            if (!image.isNull())
                return image;
        }
    }
    QString url = entry.photoUrl.value_or(QString());
    if (url.isEmpty()) {
        const auto cover = entry.draft.find("cover_image_url");
        // The draft is free-form JSON: reading a null or a number as a string would throw, hence
        // the type test first.
        if (cover != entry.draft.end() && cover->is_string())
            url = toQString(cover->get<std::string>());
    }
    if (url.isEmpty() || !m_thumbnails)
        return {};
    return m_thumbnails->cover(url);
}

// Several rows may show the same address, so the scan does not stop at the first match. Only the
// thumbnail role is announced, as nothing else in the row has changed.
void IntakeReviewModel::coverReady(const QString& url) {
    for (int row = 0; row < rowCount(); ++row) {
        const IntakeEntry* e = entryAt(row);
        if (!e)
            continue;
        const auto cover = e->draft.find("cover_image_url");
        const bool uses = e->photoUrl == url || (cover != e->draft.end() && cover->is_string() &&
                                                 toQString(cover->get<std::string>()) == url);
        if (uses)
            Q_EMIT dataChanged(index(row), index(row), {ThumbnailRole});
    }
}

Qt::ItemFlags IntakeReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // This flag is what lets a view open the price editor; headings have no entry and stay
    // read-only.
    if (const IntakeEntry* e = entryAt(index.row()); e && priceEnabled(*e))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant IntakeReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    // Answered before anything else and for all kinds of row, because the delegate chooses height
    // and painting by it.
    if (role == KindRole)
        return static_cast<int>(r.kind);
    if (r.kind != RowKind::Entry) {
        if (role == Qt::DisplayRole || role == TitleRole || role == Qt::AccessibleTextRole)
            return r.text;
        if (role == ExpandedRole)
            return m_addedExpanded;
        return {};
    }
    const IntakeEntry* e = entryAt(index.row());
    // A view may ask while refresh() is between the old rows and the new entries, when a row can
    // name an entry that has left.
    if (!e)
        return {};
    switch (role) {
    case EntryIdRole:
        return e->id;
    case Qt::DisplayRole:
    case TitleRole:
        return intakeEntryTitle(*e);
    case Qt::AccessibleTextRole:
        // Carries the full status text, which the painted row cuts after two lines. The outer
        // QString gives QVariant a real string even where + builds a lazy expression.
        return QString(intakeEntryTitle(*e) + QStringLiteral(", ") + intakeStatusText(*e));
    case StatusTextRole:
        return intakeStatusText(*e);
    case StatusRole:
        return static_cast<int>(e->status);
    case PriceTextRole:
        return priceText(e->id);
    case PriceEnabledRole:
        return priceEnabled(*e);
    case ThumbnailRole:
        return thumbnail(*e);
    case PhotoSourceRole:
        return e->source == IntakeSource::photo;
    default:
        return {};
    }
}

// --- delegate ----------------------------------------------------------------------------------------

IntakeRowGeometry intakeRowGeometry(const QRect& row) {
    // Painting and the editor's placement both take their rectangles from here, which keeps the
    // editor on the painted field. QRect's right() and bottom() are the last pixel inside, hence
    // the +1 wherever one part starts after another.
    IntakeRowGeometry g;
    // The right margin keeps the card's edge clear of the list's scroll bar.
    g.card = row.adjusted(0, kCardGap / 2, -theme::spacing::md, -kCardGap / 2);
    const QRect inner = g.card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    const int size = IntakeReviewDelegate::kThumbnailSize;
    // Ends exactly where the menu begins: in a card 400 wide starting at 0, this covers 0 to 353
    // and the menu 354 to 385.
    g.upper = QRect(g.card.left(), g.card.top(), g.card.width() - kCardPadding - kMenuSize,
                    kCardPadding + size + theme::spacing::xs);
    g.thumbnail = QRect(inner.left(), inner.top(), size, size);
    g.menu = QRect(inner.right() - kMenuSize + 1, inner.top(), kMenuSize, kMenuSize);
    const int textLeft = g.thumbnail.right() + 1 + theme::spacing::md;
    g.title = QRect(textLeft, inner.top(), g.menu.left() - theme::spacing::sm - textLeft, 40);
    g.status = QRect(textLeft, g.title.bottom() + 1 + theme::spacing::xxs, g.title.width(), 18);
    g.priceLabel = QRect(inner.left(), g.thumbnail.bottom() + 1 + theme::spacing::sm, 220, 16);
    // Follows narrow cards but stops at 280: a card of 400 has 372 inside and gets 280, one of 250
    // gets its 222.
    g.price = QRect(inner.left(), g.priceLabel.bottom() + 1 + theme::spacing::xs,
                    std::min(inner.width(), 280), kPriceHeight);
    // Starts after the "$" and stays 2 inside the other edges, so that the painted outline remains
    // visible around the editor.
    g.priceEditor = g.price.adjusted(kPrefixWidth, 2, -2, -2);
    return g;
}

// The model is held by reference, and editors call it too, so it must outlive the delegate.
IntakeReviewDelegate::IntakeReviewDelegate(IntakeReviewModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model) {}

QSize IntakeReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // As wide as the list shows, so that a row never needs a horizontal scroll bar.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    // Heights are fixed for each kind and do not depend on the text, which is why paintEntry()
    // limits title and status to two lines.
    switch (static_cast<IntakeReviewModel::RowKind>(index.data(IntakeReviewModel::KindRole).toInt())) {
    case IntakeReviewModel::RowKind::Heading:
        return {width, kHeadingHeight};
    case IntakeReviewModel::RowKind::AddedGroup:
        return {width, kGroupHeight};
    case IntakeReviewModel::RowKind::Entry:
        break;
    }
    return {width, kEntryHeight};
}

void IntakeReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto kind =
        static_cast<IntakeReviewModel::RowKind>(index.data(IntakeReviewModel::KindRole).toInt());
    const QRect rect = option.rect;
    if (kind == IntakeReviewModel::RowKind::Heading) {
        painter->setFont(theme::spaced(theme::monoFont(12, QFont::DemiBold), 1.2));
        painter->setPen(theme::color(theme::Role::MutedText));
        // Capitals are made while painting; the model keeps the heading as written for assistive
        // tools.
        painter->drawText(rect.adjusted(theme::spacing::xs, theme::spacing::md, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(IntakeReviewModel::TitleRole).toString().toUpper());
    } else if (kind == IntakeReviewModel::RowKind::AddedGroup) {
        const QRect card = rect.adjusted(0, kCardGap / 2, -theme::spacing::md, -kCardGap / 2);
        painter->setPen(QPen(theme::color(theme::Role::Line), 1));
        painter->setBrush(theme::color(theme::Role::Surface));
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::card,
                                 theme::radius::card);
        const QRect inner = card.adjusted(kCardPadding, 0, -kCardPadding, 0);
        paintIntakeStatus(*painter, IntakeStatus::committed,
                          QRectF(inner.left(), inner.center().y() - 10, 20, 20));
        painter->setFont(theme::uiFont(15, QFont::DemiBold));
        painter->setPen(theme::color(theme::Role::Text));
        painter->drawText(inner.adjusted(30, 0, -30, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(IntakeReviewModel::TitleRole).toString());
        const bool expanded = index.data(IntakeReviewModel::ExpandedRole).toBool();
        QPen pen(theme::color(theme::Role::MutedText), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        const QPointF c(inner.right() - 10, inner.center().y());
        // y grows downwards, so a middle point at -2 between ends at 3 makes the arrow point up
        // while the group is open.
        if (expanded)
            painter->drawPolyline(QPolygonF({c + QPointF(-5, 3), c + QPointF(0, -2), c + QPointF(5, 3)}));
        else
            painter->drawPolyline(QPolygonF({c + QPointF(-5, -2), c + QPointF(0, 3), c + QPointF(5, -2)}));
    } else {
        paintEntry(*painter, rect, index);
    }
    painter->restore();
}

void IntakeReviewDelegate::paintEntry(QPainter& painter, const QRect& rect, const QModelIndex& index) const {
    const IntakeRowGeometry g = intakeRowGeometry(rect);
    painter.setPen(QPen(theme::color(theme::Role::Line), 1));
    painter.setBrush(theme::color(theme::Role::Surface));
    painter.drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::card,
                            theme::radius::card);

    // Thumbnail: the photo, else a dark tile with the kind of capture.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(g.thumbnail), 10, 10);
    const QImage thumb = index.data(IntakeReviewModel::ThumbnailRole).value<QImage>();
    // A nested save, because the rounded clip must end with the thumbnail; otherwise the text
    // after it would be clipped away.
    painter.save();
    painter.setClipPath(clip);
    if (!thumb.isNull()) {
        // The picture is enlarged or reduced until it covers the tile, then centred. One twice as
        // wide as high loses a quarter of its width on each side to the clip.
        const QSize scaled = thumb.size().scaled(g.thumbnail.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(g.thumbnail.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, thumb);
    } else {
        painter.fillRect(g.thumbnail, theme::color(theme::Role::Background));
        const bool photo = index.data(IntakeReviewModel::PhotoSourceRole).toBool();
        paintIcon(painter, photo ? Icon::Image : Icon::List, QRectF(g.thumbnail).adjusted(17, 17, -17, -17),
                  theme::color(theme::Role::MutedText));
    }
    painter.restore();

    const QFont titleFont = theme::uiFont(15, QFont::Bold);
    painter.setFont(titleFont);
    painter.setPen(theme::color(theme::Role::Text));
    const QStringList lines =
        twoLines(index.data(IntakeReviewModel::TitleRole).toString(), titleFont, g.title.width());
    const int lineHeight = QFontMetrics(titleFont).height();
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(g.title.left(), g.title.top() + i * lineHeight, g.title.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    // Measured from the lines really drawn, so the status moves up under a short title. An empty
    // title still takes the height of one line.
    const int titleBottom =
        g.title.top() + static_cast<int>(std::max<qsizetype>(1, lines.size())) * lineHeight;

    const auto status = static_cast<IntakeStatus>(index.data(IntakeReviewModel::StatusRole).toInt());
    // Of g.status only the left edge and width are used; the top follows the title and the bottom
    // is that of the upper part.
    const QRect statusRow(g.status.left(), titleBottom + theme::spacing::xs, g.status.width(),
                          g.upper.bottom() - titleBottom - theme::spacing::xs);
    paintIntakeStatus(painter, status, QRectF(statusRow.left(), statusRow.top() + 1, 14, 14));
    const QFont small = theme::uiFont(12);
    painter.setFont(small);
    painter.setPen(intakeStatusTextColour(status));
    const QRect statusText = statusRow.adjusted(20, 0, 0, 0);
    const QString text = index.data(IntakeReviewModel::StatusTextRole).toString();
    const QStringList statusLines = twoLines(text, small, statusText.width());
    const int smallHeight = QFontMetrics(small).height();
    for (int i = 0; i < statusLines.size(); ++i)
        painter.drawText(
            QRect(statusText.left(), statusText.top() + i * smallHeight, statusText.width(), smallHeight),
            Qt::AlignLeft | Qt::AlignVCenter, statusLines[i]);

    // The row's menu: three dots.
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::Role::MutedText));
    // Centres 6 apart with a radius of 2 leave gaps of 2 between the dots.
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(QPointF(g.menu.center().x() + 0.5, g.menu.center().y() + 0.5 + i * 6), 2, 2);

    const bool enabled = index.data(IntakeReviewModel::PriceEnabledRole).toBool();
    painter.setFont(theme::uiFont(12));
    painter.setPen(theme::color(theme::Role::MutedText));
    painter.drawText(g.priceLabel, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Purchase price (optional)"));
    // A field that takes no input has no ground, only a faint outline.
    painter.setPen(QPen(enabled ? theme::color(theme::Role::Line) : theme::color(theme::Role::Line, 0.6), 1,
                        enabled ? Qt::SolidLine : Qt::DashLine));
    painter.setBrush(enabled ? QBrush(theme::color(theme::Role::Field)) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(QRectF(g.price).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::field,
                            theme::radius::field);
    const QColor fieldText = enabled ? theme::color(theme::Role::Text) : theme::color(theme::Role::MutedText);
    painter.setFont(theme::uiFont(15));
    painter.setPen(theme::color(theme::Role::MutedText));
    // The sign is painted and never part of the field's text, so what intakePriceFromText() reads
    // is the number alone.
    painter.drawText(QRect(g.price.left() + 10, g.price.top(), kPrefixWidth, g.price.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("$"));
    painter.setPen(fieldText);
    painter.drawText(g.priceEditor.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     index.data(IntakeReviewModel::PriceTextRole).toString());
}

QWidget* IntakeReviewDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("intakePrice"));
    editor->setAccessibleName(QStringLiteral("Purchase price (optional)"));
    // The editor is the validator's parent and deletes it along with itself.
    editor->setValidator(new MoneyInputFormatter(editor));
    editor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    editor->setFrame(false);
    editor->setStyleSheet(QStringLiteral("QLineEdit { border: none; padding: 0 2px; }"));
    theme::setSeeThrough(*editor);
    // The id is captured rather than the index, because the row can move while the user is typing.
    const QString id = index.data(IntakeReviewModel::EntryIdRole).toString();
    IntakeReviewModel* model = &m_model;
    // textEdited comes from typing and not from setText(), so setEditorData() cannot feed its own
    // text back as an edit. With the editor as context, the connection ends when it is destroyed.
    connect(editor, &QLineEdit::textEdited, editor,
            [model, id](const QString& text) { model->editPrice(id, text); });
    return editor;
}

// Qt also calls this for an open editor when its row reports a change, for example after refresh()
// finds the entry altered by the typed price.
void IntakeReviewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString text = index.data(IntakeReviewModel::PriceTextRole).toString();
    // The map holds what was typed; setting it again would only move the caret.
    if (line && line->text() != text)
        line->setText(text);
}

// Overridden to do nothing, as the base class would write the editor's value through setData(). It
// follows that leaving the editor with Escape does not undo what was typed.
void IntakeReviewDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // Every edit has reached the queue as it was typed.
}

void IntakeReviewDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
    // Uses the same geometry as the painting, so the editor follows its row when the list is
    // scrolled or resized.
    editor->setGeometry(intakeRowGeometry(option.rect).priceEditor);
}

} // namespace dadav
