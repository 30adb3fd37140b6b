// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_fab.h"

#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "features/vazez/vazez_card.h"
#include "shared/bottom_sheet.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QString kAmberButton = QStringLiteral(
    "QPushButton#vazezFab { background: #FFAB00; color: #000000; border: none; border-radius: %1px; "
    "padding: %2px %3px; font-weight: 600; }"
    "QPushButton#vazezFab:hover { background: #FFBC33; }"
    "QPushButton#vazezFab:focus { border: 2px solid #FFFFFF; }");

} // namespace

VazezFab::VazezFab(bool small, QWidget* parent)
    : VazezFab(small, {}, nullptr, parent) {}

VazezFab::VazezFab(bool small, std::function<void(QString)> push, std::shared_ptr<Haptics> haptics,
                   QWidget* parent)
    : QPushButton(parent)
    , m_small(small)
    , m_push(std::move(push))
    , m_haptics(std::move(haptics)) {
    setObjectName(QStringLiteral("vazezFab"));
    setText(small ? QString() : QStringLiteral("Vazez"));
    setIcon(makeIcon(Icon::ContentCut, QColor(0, 0, 0), small ? 18 : 20));
    setToolTip(vazez_card_text::kFabTooltip);
    setAccessibleName(vazez_card_text::kFabTooltip);
    setCursor(Qt::PointingHandCursor);
    const int radius = small ? 20 : 28;
    theme::setOwnStyleSheet(*this, kAmberButton.arg(radius)
                                       .arg(small ? theme::spacing::sm : theme::spacing::md)
                                       .arg(small ? theme::spacing::sm : theme::spacing::xl));
    if (small)
        setFixedSize(40, 40);
    setProperty("transitionTag", transitionTag());
    connect(this, &QPushButton::clicked, this, &VazezFab::openSheet);
}

QString VazezFab::transitionTag() const {
    return m_small ? QStringLiteral("vazez-fab-mini") : QStringLiteral("vazez-fab");
}

void VazezFab::openSheet() {
    if (m_haptics)
        m_haptics->selectionClick();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vazezFabSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(themedLabel(vazez_card_text::kSheetCaption,
                                  theme::spaced(theme::monoFont(12, QFont::Bold), 2),
                                  theme::Role::SecondAccent, content));
    auto* entry = new QPushButton(content);
    entry->setObjectName(QStringLiteral("vazezFabScan"));
    entry->setText(vazez_card_text::kSheetEntry + QStringLiteral("\n") + vazez_card_text::kSheetSubtitle);
    entry->setAccessibleName(vazez_card_text::kSheetEntry);
    entry->setAccessibleDescription(vazez_card_text::kSheetSubtitle);
    entry->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::SecondAccent), 22));
    entry->setIconSize(QSize(22, 22));
    theme::setVariant(*entry, QStringLiteral("text"));
    entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    column->addWidget(entry);
    QPointer<VazezFab> self(this);
    connect(entry, &QPushButton::clicked, content, [content] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(true);
    });
    BottomSheet::open(this, content, [self](const ModalResult& result) {
        if (self && result && result->toBool() && self->m_push)
            self->m_push(kPickLocation);
    });
}

} // namespace dadav
