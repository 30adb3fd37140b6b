// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/startup_views.h"

#include "core/theme/theme.h"
#include "features/auth/ui/keyring_wait_note.h"
#include "features/auth/ui/login_screen.h"
#include "features/auth/ui/wordmark.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QColor kNearBlack(0x0A, 0x0B, 0x0F);

QLabel* text(const QString& content, const QString& name, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xEC));
    label->setPalette(palette);
    return label;
}

} // namespace

std::unique_ptr<QWidget> createStartupRoot(QWidget* parent) {
    auto root = std::make_unique<QWidget>(parent);
    root->setObjectName(QStringLiteral("dadavRoot"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kNearBlack);
    root->setPalette(palette);
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return root;
}

void setStartupContent(QWidget& root, QWidget* content) {
    QLayout* layout = root.layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Reparenting a built view restyles and repolishes each of its widgets once more.
    if (content->parentWidget() != &root)
        content->setParent(&root);
    layout->addWidget(content);
}

QWidget* createUnconfiguredView(std::shared_ptr<Haptics> haptics, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("unconfiguredView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a repository the screen says the backend is not configured.
    layout->addWidget(new LoginScreen(nullptr, std::move(haptics), view));
    return view;
}

QWidget* createKeyringWaitView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("startupKeyringWait"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                               theme::spacing::xxl);
    layout->setSpacing(theme::spacing::xxl);
    layout->addStretch(1);
    layout->addWidget(new Wordmark(view), 0, Qt::AlignHCenter);
    // Across the page: a wrapped label placed by alignment gets a cut height.
    QLabel* note = createKeyringWaitNote(QStringLiteral("startup_keyring_wait"), view);
    note->show();
    layout->addWidget(note);
    layout->addStretch(1);
    return view;
}

QWidget* createStartupErrorView(const QString& reason, QWidget* parent) {
    QString line = reason.simplified();
    if (line.isEmpty())
        line = QStringLiteral("unknown error");
    auto* label =
        text(QStringLiteral("DADAV could not start: ") + line, QStringLiteral("startupError"), parent);
    label->setWordWrap(false);
    return label;
}

} // namespace dadav
