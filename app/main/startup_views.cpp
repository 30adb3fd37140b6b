// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/startup_views.h"

#include "features/auth/ui/login_screen.h"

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

std::unique_ptr<QWidget> createStartupRoot() {
    auto root = std::make_unique<QWidget>();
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
    content->setParent(&root);
    layout->addWidget(content);
}

QWidget* createUnconfiguredView(std::shared_ptr<Haptics> haptics) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("unconfiguredView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a repository the screen says the backend is not configured.
    layout->addWidget(new LoginScreen(nullptr, std::move(haptics), view));
    return view;
}

QWidget* createStartupErrorView(const QString& reason) {
    QString line = reason.simplified();
    if (line.isEmpty())
        line = QStringLiteral("unknown error");
    auto* label =
        text(QStringLiteral("DADAV could not start: ") + line, QStringLiteral("startupError"), nullptr);
    label->setWordWrap(false);
    return label;
}

} // namespace dadav
