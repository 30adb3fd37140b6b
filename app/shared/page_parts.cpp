// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/page_parts.h"

#include "shared/accessible_buttons.h"
#include "shared/error_state.h"
#include "shared/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the labels, buttons, loading bars, error panels and scroll areas that pages are put
// together from. The widgets hang in Qt's object tree, so a parent, not the caller, frees them,
// and the layout pointers handed back are for the page to fill. Nothing is remembered between
// calls; the share controls have just these two constants in common. setSharePdfBusy writes the
// same constants back, so a control that leaves the busy state shows exactly the text it was built
// with.
const QString kSharePdfIcon = QStringLiteral("\u21EA");
const QString kSharePdf = QStringLiteral("Share PDF");

} // namespace

QLabel* themedLabel(const QString& text, const QFont& font, theme::Role role, QWidget* parent,
                    const QString& key) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    // The colour becomes a fixed #RRGGBB string here, so the label keeps it until its style sheet
    // is set again; name() leaves out any alpha.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(role).name()));
    if (!key.isEmpty())
        l->setObjectName(key);
    return l;
}

QLabel* mutedNote(const QString& text, QWidget* parent, const QString& key) {
    auto* label = new QLabel(text, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setWordWrap(true);
    label->setFont(theme::uiFont(12));
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

QLabel* plainLabel(const QString& text, QWidget* parent, const QString& key, const QString& variant) {
    auto* label = new QLabel(text, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setWordWrap(true);
    // QLabel's default, AutoText, guesses at the format: a title of "<b>Oil</b>" would show as a
    // bold Oil, where plain text shows the tags as typed.
    label->setTextFormat(Qt::PlainText);
    if (!variant.isEmpty())
        theme::setVariant(*label, variant);
    return label;
}

QPushButton* keyedButton(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(accessibleWords(text));
    button->setCursor(Qt::PointingHandCursor);
    if (!variant.isEmpty())
        theme::setVariant(*button, variant);
    return button;
}

QVBoxLayout* replacePageContent(QPointer<QWidget>& content, QVBoxLayout& host, QWidget* owner) {
    // The guarded pointer is null on the first call, and also when the old content was already
    // destroyed along with its owner.
    if (content) {
        // Deletion waits for the event loop, so that a signal from inside the old content can lead
        // here without destroying its own sender. Until then the old widget is still in the host's
        // layout, and hiding it keeps the two from sharing the space.
        content->hide();
        content->deleteLater();
    }
    auto* fresh = new QWidget(owner);
    content = fresh;
    auto* layout = new QVBoxLayout(fresh);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The new widget is appended, so it lands after whatever else the host already holds.
    host.addWidget(fresh);
    return layout;
}

ErrorState* addErrorPanel(QVBoxLayout& layout, ProviderContainer& container, ErrorStateOptions options,
                          const QString& key, QWidget* parent) {
    auto* panel = new ErrorState(container, std::move(options), parent);
    panel->setObjectName(key);
    layout.addWidget(panel, 1);
    return panel;
}

QProgressBar* busyBar(QWidget* parent, const QString& key, const QString& accessibleName) {
    auto* bar = new QProgressBar(parent);
    if (!key.isEmpty())
        bar->setObjectName(key);
    if (!accessibleName.isEmpty())
        bar->setAccessibleName(accessibleName);
    // Equal minimum and maximum put a QProgressBar into its busy animation instead of showing a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

QProgressBar* addCentredLoading(QVBoxLayout& layout, QWidget* parent, const QString& key) {
    auto* progress = busyBar(parent, key, QStringLiteral("Loading"));
    progress->setFixedWidth(160);
    layout.addStretch(1);
    layout.addWidget(progress, 0, Qt::AlignCenter);
    layout.addStretch(1);
    return progress;
}

DocumentScroll documentScroll(const QString& pageKey, int spacing, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(pageKey);
    theme::setSeeThrough(*page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                               theme::spacing::xxl);
    column->setSpacing(spacing);
    // The page's layout is set before it goes in: a scroll area shows no widget whose layout came later.
    scroll->setWidget(page);
    // A filled viewport would cover the window's background behind the transparent page.
    scroll->viewport()->setAutoFillBackground(false);
    return {scroll, page, column};
}

CentredScroll centredScrollColumn(int maxWidth, const QMargins& margins, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No parent is needed: setWidget below hands the body to the scroll area, which then owns it.
    auto* body = new QWidget();
    auto* centring = new QHBoxLayout(body);
    centring->setContentsMargins(margins);
    auto* column = new QWidget(body);
    column->setMaximumWidth(maxWidth);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(theme::spacing::md);
    centring->addStretch(1);
    // The weight of 100 against 1 lets the column have nearly all the width until it reaches its
    // maximum. With maxWidth 600 and no margins, a 1000 wide body leaves 200 on each side, while a
    // 510 wide one gives the column about 500 and each side about 5.
    centring->addWidget(column, 100);
    centring->addStretch(1);
    scroll->setWidget(body);
    return {scroll, content};
}

QToolButton* sharePdfAction(const QString& key, QWidget* parent) {
    auto* action = new QToolButton(parent);
    action->setObjectName(key);
    action->setToolTip(kSharePdf);
    action->setAccessibleName(kSharePdf);
    action->setAutoRaise(true);
    action->setCursor(Qt::PointingHandCursor);
    action->setFont(theme::uiFont(18));
    action->setText(kSharePdfIcon);
    return action;
}

QPushButton* sharePdfButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    button->setAccessibleName(kSharePdf);
    button->setProperty("kind", QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setText(kSharePdfIcon + QStringLiteral("  ") + kSharePdf);
    return button;
}

// Either control may be null, for a page that has only one of them. Both are disabled while busy,
// so a second click cannot come in before the caller passes false.
void setSharePdfBusy(QToolButton* action, QPushButton* button, bool busy) {
    if (action) {
        action->setEnabled(!busy);
        // A small spinner stands in for the icon while the PDF is prepared.
        action->setText(busy ? QStringLiteral("\u231B") : kSharePdfIcon);
    }
    if (button) {
        button->setEnabled(!busy);
        button->setText(busy ? QStringLiteral("Preparing PDF\u2026")
                             : kSharePdfIcon + QStringLiteral("  ") + kSharePdf);
    }
}

QPushButton* appBarCloseButton(const QString& key, QWidget* owner, std::function<void()> close) {
    auto* button = new QPushButton(owner);
    button->setObjectName(key);
    button->setAccessibleName(QStringLiteral("Close"));
    button->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 22));
    button->setFlat(true);
    theme::setVariant(*button, QStringLiteral("text"));
    QObject::connect(button, &QPushButton::clicked, owner, [owner, close = std::move(close)] {
        // The owner is the target of the queued call, so the call is dropped if the owner is
        // destroyed first. The inner lambda carries its own copy of `close`, because the button
        // and the connection holding the outer one may be gone once closing begins.
        QMetaObject::invokeMethod(
            owner,
            [close] {
                if (close)
                    close();
            },
            Qt::QueuedConnection);
    });
    return button;
}

} // namespace dadav
