// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/matrix_screen.h"

#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/hardness/ui/hardness_lookup.h"
#include "features/reports/ui/matrix_steel_list.h"
#include "features/vault/widgets/ui/steel_radar.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace dadav {

namespace {

// Builds the steel comparison page and keeps it in step with two keys, the active steel and an
// optional compared one. The constructor creates the widgets once and ends with `refresh()`, which
// fills them. A pick in either list, or the clear button, changes a key and calls `refresh()`
// again; that method resolves the keys against the steel table and rewrites the radar, texts,
// differences and list selections. The free functions hold the lookup and the arithmetic, apart
// from any widget. The four axes share one index order throughout.
constexpr int kMatrixRadarSize = 300;
constexpr int kMatrixListsWidth = 420;

// The key becomes the object name by which the label can be found; captions pass an empty one. The
// colour is read from the theme once, at the call, and a later `setStyleSheet` on the label
// replaces it entirely.
QLabel* matrixText(const QFont& font, theme::Role role, const QString& key, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(role).name()));
    return label;
}

// `axis` must be 0 to 3, as it is not checked. The names must stay in the order of `kSteelAxes`
// and `Steel::vector()`, or a figure would be found under another axis's name.
QString matrixDeltaKey(int axis) {
    static const QString keys[] = {QStringLiteral("matrixDeltaEdge"), QStringLiteral("matrixDeltaTough"),
                                   QStringLiteral("matrixDeltaCorr"), QStringLiteral("matrixDeltaSharp")};
    return keys[axis];
}

} // namespace

// The result refers to the table's own entry, not to a copy. The table must contain
// `kMatrixStartActive`, because the fallback is dereferenced without a check.
const Steel& matrixActiveSteel(const QString& key) {
    const auto& table = steelByKey();
    if (const auto it = table.constFind(key); it != table.cend())
        return *it;
    return *table.constFind(kMatrixStartActive);
}

const Steel* matrixComparedSteel(const std::optional<QString>& key) {
    if (!key)
        return nullptr;
    const auto& table = steelByKey();
    const auto it = table.constFind(*key);
    // `&*it` turns the iterator into a plain pointer to the table's entry. Unlike the active steel
    // there is no fallback: null tells `refresh()` to hide the differences.
    return it == table.cend() ? nullptr : &*it;
}

std::array<SteelDelta, 4> steelDeltas(const Steel& active, const Steel& compared) {
    const auto a = active.vector();
    const auto b = compared.vector();
    std::array<SteelDelta, 4> out;
    for (size_t i = 0; i < out.size(); ++i) {
        // Rounded first, so that a difference too small to show reads as zero, never as "-0.0".
        double d = std::round((a[i] - b[i]) * 10) / 10;
        // Negative zero equals zero, so this assignment drops its sign. A difference of -0.04
        // becomes -0.4, rounds to -0.0 and ends as "0.0" with sign 0, while 8.0 against 6.5 gives
        // "+1.5" with sign 1.
        if (d == 0)
            d = 0;
        out[i].caption = kSteelAxes[i].toString();
        out[i].sign = d > 0 ? 1 : (d < 0 ? -1 : 0);
        // The plus is added by hand because `QString::number` writes a sign for negative numbers
        // only.
        out[i].text = (d > 0 ? QStringLiteral("+") : QString()) + QString::number(d, 'f', 1);
    }
    return out;
}

// Takes the sign of the rounded difference, so a figure that reads "0.0" is always grey, even when
// the raw scores differ slightly.
QColor steelDeltaColour(int sign) {
    if (sign > 0)
        return theme::color(theme::Role::Accent);
    if (sign < 0)
        return theme::color(theme::Role::Error);
    return theme::color(theme::Role::MutedText);
}

// The container is kept by reference and must outlive the screen. The haptics may be null when
// they can't be read, so each use tests them first.
MatrixScreen::MatrixScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("matrixScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new FrostedAppBar(QStringLiteral("Steel Matrix"), this);
    bar->setObjectName(QStringLiteral("matrixAppBar"));
    connect(bar, &FrostedAppBar::backRequested, this, &MatrixScreen::leave);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    // Lets the scroll area resize the page along with its viewport, which the stretching study
    // column relies on.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("matrixBody"));
    theme::setSeeThrough(*page);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                theme::spacing::xxl);
    columns->setSpacing(theme::spacing::xxl);

    // The study of the active steel.
    auto* study = new QVBoxLayout;
    study->setSpacing(theme::spacing::md);
    const Steel& active = matrixActiveSteel(m_activeKey);
    m_radar = new SteelRadar(active, m_comparedKey, kMatrixRadarSize, page);
    study->addWidget(m_radar, 0, Qt::AlignHCenter);
    m_name = matrixText(theme::uiFont(24, QFont::Bold), theme::Role::Text, QStringLiteral("matrixSteelName"),
                        page);
    study->addWidget(m_name);
    m_hrc = matrixText(theme::monoFont(13), theme::Role::MutedText, QStringLiteral("matrixSteelHrc"), page);
    study->addWidget(m_hrc);
    QFont noteFont = theme::uiFont(14);
    noteFont.setItalic(true);
    m_note = matrixText(noteFont, theme::Role::Text, QStringLiteral("matrixSteelNote"), page);
    study->addWidget(m_note);
    // An empty layout that holds the place between the note and the differences. `refresh()` puts
    // the hardness card in it, so a replacement lands in the same spot.
    m_lookupSlot = new QVBoxLayout;
    m_lookupSlot->setContentsMargins(0, 0, 0, 0);
    study->addLayout(m_lookupSlot);

    m_delta = new GlassPanel(page);
    m_delta->setObjectName(QStringLiteral("matrixDelta"));
    auto* deltaBody = new QWidget(m_delta);
    auto* deltaColumn = new QVBoxLayout(deltaBody);
    deltaColumn->setContentsMargins(0, 0, 0, 0);
    deltaColumn->setSpacing(theme::spacing::sm);
    m_deltaCaption = matrixText(theme::monoFont(11, QFont::DemiBold), theme::Role::MutedText,
                                QStringLiteral("matrixDeltaCaption"), deltaBody);
    deltaColumn->addWidget(m_deltaCaption);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(theme::spacing::lg);
    for (int axis = 0; axis < 4; ++axis) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(theme::spacing::xxs);
        auto* caption = matrixText(theme::monoFont(10), theme::Role::MutedText, QString(), deltaBody);
        caption->setText(kSteelAxes[size_t(axis)].toString());
        cell->addWidget(caption);
        auto* figure =
            matrixText(theme::monoFont(20, QFont::Bold), theme::Role::Text, matrixDeltaKey(axis), deltaBody);
        // Keeps a figure such as "+1.5" on one line when its cell gets narrow.
        figure->setWordWrap(false);
        figure->setAccessibleName(kSteelAxes[size_t(axis)].toString());
        // Stored at the axis index, which is also the index of the matching entry from
        // `steelDeltas`.
        m_deltaFigures[size_t(axis)] = figure;
        cell->addWidget(figure);
        figures->addLayout(cell, 1);
    }
    deltaColumn->addLayout(figures);
    // The member is declared as a plain `QWidget`, so the cast recovers the type it was created
    // with above.
    static_cast<GlassPanel*>(m_delta)->setChild(deltaBody);
    study->addWidget(m_delta);
    study->addStretch(1);
    columns->addLayout(study, 1);

    // The two lists.
    auto* lists = new QVBoxLayout;
    lists->setSpacing(theme::spacing::sm);
    lists->addWidget(new SectionLabel(QStringLiteral("ACTIVE STEEL"), page));
    // The list reports a pick through the callback and gets its selection back from `refresh()`,
    // so the screen's keys remain the source of truth.
    m_activeList = new SteelFilterList(
        m_activeKey, [this](const QString& key) { pickActive(key); }, page);
    m_activeList->setObjectName(QStringLiteral("matrixActiveList"));
    lists->addWidget(m_activeList);
    lists->addSpacing(theme::spacing::lg);
    auto* compareHead = new QHBoxLayout;
    compareHead->addWidget(new SectionLabel(QStringLiteral("COMPARE"), page), 1);
    m_clear = new QPushButton(QStringLiteral("Clear \u2715"), page);
    m_clear->setObjectName(QStringLiteral("matrixClearCompare"));
    m_clear->setAccessibleName(QStringLiteral("Clear the compared steel"));
    m_clear->setProperty("variant", QStringLiteral("text"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &QPushButton::clicked, this, &MatrixScreen::clearCompared);
    compareHead->addWidget(m_clear);
    lists->addLayout(compareHead);
    m_compareList = new SteelFilterList(
        m_comparedKey, [this](const QString& key) { pickCompared(key); }, page);
    m_compareList->setObjectName(QStringLiteral("matrixCompareList"));
    lists->addWidget(m_compareList);
    lists->addStretch(1);
    auto* listsBox = new QWidget(page);
    // The lists keep this width, and the study column, with its stretch of 1, takes the rest.
    listsBox->setFixedWidth(kMatrixListsWidth);
    listsBox->setLayout(lists);
    columns->addWidget(listsBox, 0, Qt::AlignTop);

    // Each call places its second widget right after its first, so the calls must form a chain:
    // active filter, active rows, clear button, compare filter, compare rows.
    setTabOrder(m_activeList->field(), m_activeList->rows());
    setTabOrder(m_activeList->rows(), m_clear);
    setTabOrder(m_clear, m_compareList->field());
    setTabOrder(m_compareList->field(), m_compareList->rows());
    // Must come last, since it writes to the widgets created above without checking them for null.
    refresh();
}

MatrixScreen::~MatrixScreen() = default;

// Picking the active steel again keeps it active. It may also equal the compared steel, in which
// case all four differences read "0.0".
void MatrixScreen::pickActive(const QString& key) {
    if (m_haptics)
        m_haptics->mediumImpact();
    m_activeKey = key;
    refresh();
}

void MatrixScreen::pickCompared(const QString& key) {
    if (m_haptics)
        m_haptics->selectionClick();
    // A second pick of the same steel clears the comparison: with "s30v" compared, picking "s30v"
    // leaves none. An empty optional equals no key, so a pick then always sets one.
    if (m_comparedKey == key)
        m_comparedKey.reset();
    else
        m_comparedKey = key;
    refresh();
}

void MatrixScreen::clearCompared() {
    if (m_haptics)
        m_haptics->selectionClick();
    m_comparedKey.reset();
    refresh();
}

// Safe to repeat: apart from the hardness card, which is replaced when the steel changes, it
// overwrites existing widgets.
void MatrixScreen::refresh() {
    const Steel& active = matrixActiveSteel(m_activeKey);
    const Steel* compared = matrixComparedSteel(m_comparedKey);
    m_radar->setSteels(active, m_comparedKey);
    m_name->setText(active.name);
    // A steel with bounds 60 and 62 and family "tool_steel" would read "HRC 60–62 · tool steel".
    // `replace` edits in place, so it works on a copy of the family and leaves the table
    // untouched.
    m_hrc->setText(QStringLiteral("HRC ") + QString::number(active.hrcLow) + u'\u2013' +
                   QString::number(active.hrcHigh) + QStringLiteral(" \u00B7 ") +
                   QString(active.family).replace(u'_', u' '));
    m_note->setText(active.description);
    // The tested-hardness card follows the active steel; it looks its results up itself.
    if (!m_lookup || m_lookupKey != active.key) {
        if (m_lookup) {
            // `deleteLater` acts once control returns to the event loop; hiding the old card first
            // keeps it from showing beside the new one until then.
            m_lookup->hide();
            m_lookup->deleteLater();
        }
        HardnessQuery query;
        query.steel = active.key;
        auto* lookup = new HardnessLookup(m_container, std::move(query), false, m_delta->parentWidget());
        m_lookupSlot->addWidget(lookup);
        m_lookup = lookup;
        m_lookupKey = active.key;
    }
    m_delta->setVisible(compared != nullptr);
    if (compared) {
        m_deltaCaption->setText(QStringLiteral("DELTA VS ") + compared->name.toUpper());
        const auto deltas = steelDeltas(active, *compared);
        for (size_t i = 0; i < deltas.size(); ++i) {
            m_deltaFigures[i]->setText(deltas[i].text);
            // Replaces the label's whole style sheet, so no colour from an earlier comparison
            // remains.
            m_deltaFigures[i]->setStyleSheet(
                QStringLiteral("color: %1;").arg(steelDeltaColour(deltas[i].sign).name()));
        }
    }
    // Depends on the key, not on the steel found: a key that names no steel hides the differences
    // but can still be cleared.
    m_clear->setVisible(m_comparedKey.has_value());
    m_activeList->setSelected(m_activeKey);
    m_compareList->setSelected(m_comparedKey);
}

// Does nothing when no router can be read. "/vault" is the destination handed over for the case
// where there is no page to pop.
void MatrixScreen::leave() {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->popOrGo(QStringLiteral("/vault"));
}

} // namespace dadav
