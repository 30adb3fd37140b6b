// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inventory_labels/ui/inventory_labels_widgets.h"

#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace dadav {

namespace {

// Paints two widgets for a label screen and feeds a checklist with label rows. The tile draws
// itself from its checked and focus state. The list model holds the labels and the selected ids,
// but a click does not alter that set: it goes out through a callback and comes back through
// setSelected(). The sheet preview takes its data in show(), which cuts it to one page and caches
// the QR images by address. Its paintEvent() lays out cells with the same arithmetic as
// heightForWidth(), so the two have to change together.
constexpr int kTileHeight = 64;
constexpr int kCellGap = 3;
constexpr int kSheetPadding = 10;
// Widths are in logical pixels. sheetWidth() applies this cap to sheet stocks and the smaller one
// below to the 50x30 roll.
constexpr int kSheetMaxWidth = 760;
constexpr int kRollMaxWidth = 320;

// The symbol as an image of one pixel per module, black on white.
QImage qrImage(const InventoryLabelQr& qr) {
    // Grayscale8 stores one byte per pixel, so a module can be written straight to line[x]. Each
    // row is fetched with scanLine() because QImage may pad rows to a four-byte boundary.
    QImage image(qr.modules, qr.modules, QImage::Format_Grayscale8);
    for (int y = 0; y < qr.modules; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < qr.modules; ++x)
            line[x] = qr.at(x, y) ? 0 : 255;
    }
    return image;
}

// The label's QR symbol in `box` as the PDF draws it: the PDF's encoder, four modules of quiet zone
// on every side.
void paintQr(QPainter& p, const QImage& symbol, const QRectF& box) {
    // A null image stands for an empty address or a failed encoding; the space for the symbol then
    // stays blank.
    if (symbol.isNull())
        return;
    // The 8 is the quiet zone of both sides together. A symbol of 29 modules in a box 74 wide
    // gives 74 / 37 = 2 per module, so the image is inset by 8 and drawn 58 wide.
    const double module = box.width() / (symbol.width() + 8);
    // The smoothing hint set next must not carry over to the caller's later drawing, hence the
    // save and restore around it.
    p.save();
    // Modules stay sharp unless they are smaller than a couple of pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform, module * p.device()->devicePixelRatioF() < 2);
    p.drawImage(box.adjusted(4 * module, 4 * module, -4 * module, -4 * module), symbol);
    p.restore();
}

} // namespace

LabelChoiceTile::LabelChoiceTile(QString title, QString line, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(std::move(title))
    , m_line(std::move(line)) {
    // The tile holds its own checked state, which paintEvent() reads; exclusivity comes from the
    // button group it is put in.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Reads the members, not the parameters, because those were moved from in the initialiser
    // list.
    setAccessibleName(m_title);
    setAccessibleDescription(m_line);
    setText(m_title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Measures with the same two fonts that paintEvent() uses, so a font change belongs in both
// places. The extra 96 pixels leave room for the radio mark and the check icon. As
// minimumSizeHint() returns this too, a long line also widens the tile's minimum.
QSize LabelChoiceTile::sizeHint() const {
    const QFontMetrics title(theme::uiFont(15, QFont::DemiBold));
    const QFontMetrics line(theme::monoFont(11));
    const int text = std::max(title.horizontalAdvance(m_title), line.horizontalAdvance(m_line));
    return {text + 96, kTileHeight};
}

void LabelChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme::color(theme::Role::Accent);
    const bool current = isChecked();
    // A 2 pixel pen reaches one pixel beyond its path; the inset keeps the border inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Being checked takes precedence over focus when the border colour and width are chosen.
    p.setPen(QPen(current
                      ? accent
                      : (hasFocus() ? theme::color(theme::Role::MutedText) : theme::color(theme::Role::Line)),
                  current ? 2 : 1));
    p.setBrush(current ? theme::color(theme::Role::Accent, 0.08) : theme::color(theme::Role::Surface));
    p.drawRoundedRect(frame, theme::radius::field, theme::radius::field);

    // Centred vertically: at a height of 64 the 18 pixel circle starts at 32 - 9 = 23. The filled
    // dot further down is 4 smaller on every side, so 10 across.
    const QRectF mark(theme::spacing::lg, height() / 2.0 - 9, 18, 18);
    p.setPen(QPen(current ? accent : theme::color(theme::Role::MutedText), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    if (current) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(mark.adjusted(4, 4, -4, -4));
    }
    const int textLeft = static_cast<int>(mark.right()) + theme::spacing::md;
    // A checked tile gives up 48 pixels on the right. The check icon starts 36 from the edge,
    // which leaves 12 between it and the elided text.
    const int textRight = width() - (current ? 48 : theme::spacing::lg);
    p.setPen(theme::color(theme::Role::Text));
    p.setFont(theme::uiFont(15, QFont::DemiBold));
    const QRect titleBox(textLeft, 12, textRight - textLeft, 20);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, titleBox.width()));
    p.setPen(theme::color(theme::Role::MutedText));
    p.setFont(theme::monoFont(11));
    const QRect lineBox(textLeft, 34, textRight - textLeft, 18);
    p.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_line, Qt::ElideRight, lineBox.width()));
    if (current)
        paintIcon(p, Icon::Check, QRectF(width() - 36, height() / 2.0 - 10, 20, 20), accent);
}

LabelPieceModel::LabelPieceModel(std::function<void(const QString&)> onToggle, QObject* parent)
    : QAbstractListModel(parent)
    , m_onToggle(std::move(onToggle)) {}

// Labels and selection are swapped inside one model reset, so a view cannot see new rows with old
// checks.
void LabelPieceModel::setLabels(std::vector<InventoryLabelItem> labels, OrderedIdSet selected) {
    beginResetModel();
    m_labels = std::move(labels);
    m_selected = std::move(selected);
    endResetModel();
}

// Reports a change of the check role alone, which spares the view a full reset. An empty list is
// skipped because its last row would be -1, which has no valid index.
void LabelPieceModel::setSelected(OrderedIdSet selected) {
    m_selected = std::move(selected);
    if (!m_labels.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

int LabelPieceModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_labels.size());
}

QVariant LabelPieceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const InventoryLabelItem& label = m_labels[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // A label numbered 12 with the title Bugout reads "#12  Bugout".
        return QString(u'#' + QString::number(label.inventoryNumber) + QStringLiteral("  ") + label.title());
    case Qt::CheckStateRole:
        return m_selected.contains(label.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return label.id;
    default:
        return {};
    }
}

Qt::ItemFlags LabelPieceModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// Passes the request on without touching m_selected; the check mark changes when the owner calls
// setSelected(). It returns true even if the row already had the wanted state.
bool LabelPieceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount())
        return false;
    // A copy, since the callback may lead to setLabels(), which replaces the vector this id lives
    // in.
    const QString id = m_labels[static_cast<std::size_t>(index.row())].id;
    const bool wanted = value.toInt() == Qt::Checked;
    // The callback toggles, so it runs just when the wanted state differs from the current one.
    // Calling it for a repeated request would undo the selection.
    if (wanted != m_selected.contains(id) && m_onToggle)
        m_onToggle(id);
    return true;
}

LabelSheetPreview::LabelSheetPreview(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("Label sheet preview"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// This name hides QWidget::show(). Through this type, making the widget visible takes
// setVisible(true) or a qualified call.
void LabelSheetPreview::show(std::vector<InventoryLabelItem> labels, InventoryLabelFormat stock,
                             std::vector<InventoryLabelDetailField> fields) {
    const auto perPage = static_cast<std::size_t>(inventoryLabelGeometry(stock).perPage());
    if (labels.size() > perPage)
        labels.resize(perPage);
    m_labels = std::move(labels);
    m_stock = stock;
    m_fields = std::move(fields);
    // The symbols already made are kept; only new addresses are encoded.
    QHash<QString, QImage> symbols;
    // Builds a new map, so addresses that are no longer on the sheet drop out. Labels sharing an
    // address share one image.
    for (const InventoryLabelItem& label : m_labels) {
        if (symbols.contains(label.qrUrl))
            continue;
        // Looks in the previous map, which is why m_symbols is replaced after the loop. A null
        // image from an earlier failure is tried again here.
        QImage symbol = m_symbols.value(label.qrUrl);
        if (symbol.isNull() && !label.qrUrl.isEmpty()) {
            try {
                symbol = qrImage(inventoryLabelQrSymbol(label.qrUrl));
            } catch (const std::exception&) {
                // Without a symbol the cell shows its text only; the PDF reports the failure.
            }
        }
        symbols.insert(label.qrUrl, symbol);
    }
    m_symbols = std::move(symbols);
    // The number of rows or the stock may have changed, and with it the height, so the layout has
    // to ask again.
    updateGeometry();
    update();
}

int LabelSheetPreview::sheetWidth(int available) const {
    const int cap = m_stock == InventoryLabelFormat::roll50x30 ? kRollMaxWidth : kSheetMaxWidth;
    // With 1000 available a sheet gets 760 and a roll 320. Below 120 the sheet stops shrinking,
    // which keeps the cell sizes positive for small column counts.
    return std::max(120, std::min(available, cap));
}

int LabelSheetPreview::heightForWidth(int width) const {
    const InventoryLabelGeometry& g = inventoryLabelGeometry(m_stock);
    const int sheet = sheetWidth(width);
    // Three columns at 760 give (760 - 20 - 6) / 3 = 244.67 per cell. A label 2.5 wide and 1 high
    // then becomes 97.87 high.
    const double cellWidth = (sheet - 2 * kSheetPadding - kCellGap * (g.columns - 1)) / double(g.columns);
    const double cellHeight = cellWidth * g.labelHeightIn / g.labelWidthIn;
    // Division rounded up: 7 labels in 3 columns make (7 + 2) / 3 = 3 rows.
    const auto rows = static_cast<int>((m_labels.size() + static_cast<std::size_t>(g.columns) - 1) /
                                       static_cast<std::size_t>(g.columns));
    // Every row is counted with a gap and the last gap is taken off: three rows of 97.87 give 20 +
    // 302.6 - 3, cut to 319. An empty sheet keeps the height of one row.
    return static_cast<int>(2 * kSheetPadding + std::max(1, rows) * (cellHeight + kCellGap) - kCellGap);
}

QSize LabelSheetPreview::sizeHint() const {
    return {kSheetMaxWidth, heightForWidth(kSheetMaxWidth)};
}

void LabelSheetPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const InventoryLabelGeometry& g = inventoryLabelGeometry(m_stock);
    const int sheet = sheetWidth(width());
    const QRectF paper((width() - sheet) / 2.0, 0, sheet, heightForWidth(width()));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(paper, 6, 6);
    const double cellWidth = (sheet - 2 * kSheetPadding - kCellGap * (g.columns - 1)) / double(g.columns);
    const double cellHeight = cellWidth * g.labelHeightIn / g.labelWidthIn;
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        const InventoryLabelItem& label = m_labels[i];
        // Fills row by row: with three columns, index 7 lands in column 1 of row 2, both counted
        // from zero.
        const int column = static_cast<int>(i) % g.columns;
        const int row = static_cast<int>(i) / g.columns;
        const QRectF cell(paper.left() + kSheetPadding + column * (cellWidth + kCellGap),
                          paper.top() + kSheetPadding + row * (cellHeight + kCellGap), cellWidth, cellHeight);
        p.setPen(QPen(QColor(0x42, 0x42, 0x42), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(0.4, 0.4, -0.4, -0.4));
        // For a cell of 244.67 by 97.87 the padding is 7.83. The symbol's side is the smaller of
        // 82.2 and 73.4, so here the width decides.
        const double pad = std::max(3.0, cellHeight * 0.08);
        const double qrSide = std::min(cellHeight - 2 * pad, cellWidth * 0.3);
        const QRectF qr(cell.right() - pad - qrSide, cell.center().y() - qrSide / 2, qrSide, qrSide);
        paintQr(p, m_symbols.value(label.qrUrl), qr);
        // Leaves one padding at the left edge and one before the symbol. The width is the same
        // whether or not a symbol could be made.
        const QRectF text(cell.left() + pad, cell.top() + pad, qr.left() - pad - cell.left() - pad,
                          cell.height() - 2 * pad);
        const QString number = u'#' + QString::number(label.inventoryNumber);
        // The shrinking loop reads pixelSize(), which is -1 for a font sized in points, so it
        // relies on a font sized in pixels. It stops at 6, after which the clip cuts off what
        // still does not fit.
        QFont big = theme::uiFont(std::max(8.0, cellHeight * 0.32), QFont::ExtraBold);
        // Scaled down until the number fits beside the mark.
        while (big.pixelSize() > 6 && QFontMetricsF(big).horizontalAdvance(number) > text.width())
            big.setPixelSize(big.pixelSize() - 1);
        const QFont small = theme::uiFont(std::max(6.0, cellHeight * 0.14), QFont::DemiBold);
        const QFont smaller = theme::uiFont(std::max(6.0, cellHeight * 0.12));
        const QStringList segments = inventoryLabelDetailSegments(label, m_fields);
        // Measured after the shrinking, so the centring below uses the final size.
        const double bigHeight = QFontMetricsF(big).height();
        const double smallHeight = QFontMetricsF(small).height();
        const double smallerHeight = segments.isEmpty() ? 0 : QFontMetricsF(smaller).height();
        // Centres the block of lines vertically. A block taller than the area starts at the top
        // and loses its lower end to the clip.
        double y = text.top() + std::max(0.0, (text.height() - bigHeight - smallHeight - smallerHeight) / 2);
        p.save();
        // The clip lasts until restore(); without that the next cell's frame and symbol would be
        // cut away.
        p.setClipRect(text);
        p.setPen(Qt::black);
        p.setFont(big);
        p.drawText(QRectF(text.left(), y, text.width(), bigHeight), Qt::AlignLeft | Qt::AlignVCenter, number);
        y += bigHeight;
        p.setFont(small);
        p.setPen(QColor(0x21, 0x21, 0x21));
        p.drawText(QRectF(text.left(), y, text.width(), smallHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(small).elidedText(label.title(), Qt::ElideRight, text.width()));
        y += smallHeight;
        if (!segments.isEmpty()) {
            p.setFont(smaller);
            p.setPen(QColor(0x42, 0x42, 0x42));
            p.drawText(QRectF(text.left(), y, text.width(), smallerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(smaller).elidedText(segments.join(kInventoryLabelSegmentSeparator),
                                                         Qt::ElideRight, text.width()));
        }
        p.restore();
    }
}

} // namespace dadav
