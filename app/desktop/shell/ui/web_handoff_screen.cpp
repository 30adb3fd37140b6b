// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell/ui/web_handoff_screen.h"

#include "core/config/app_config.h"
#include "core/theme/theme.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/open_dadav_browser_button.h"
#include "shared/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

QString siteAddress(const QString& path) {
    QString base = AppConfig::current().siteUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

} // namespace

WebHandoffScreen::WebHandoffScreen(DesktopWebDestination destination, QWidget* parent, UrlOpener opener)
    : QWidget(parent)
    , m_destination(std::move(destination))
    , m_address(siteAddress(m_destination.path)) {
    setObjectName(QStringLiteral("webHandoffScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(m_destination.title, {.automaticallyImplyLeading = false}, this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget();
    auto* centring = new QHBoxLayout(body);
    centring->setContentsMargins(theme::spacing::xxl, theme::spacing::xxxl, theme::spacing::xxl,
                                 theme::spacing::xxl);
    auto* column = new QWidget(body);
    column->setMaximumWidth(600);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(theme::spacing::lg);
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);

    auto* icon = new QLabel(column);
    icon->setPixmap(
        iconPixmap(Icon::DesktopWindow, theme::color(theme::Role::Accent), 48, devicePixelRatioF()));
    content->addWidget(icon);
    auto* headline = new QLabel(m_destination.title + QStringLiteral(" on the web"), column);
    headline->setObjectName(QStringLiteral("webHandoffHeadline"));
    headline->setFont(theme::uiFont(26, QFont::Bold));
    headline->setWordWrap(true);
    content->addWidget(headline);
    auto* description = new QLabel(m_destination.description, column);
    description->setWordWrap(true);
    description->setFont(theme::uiFont(15));
    content->addWidget(description);
    if (m_destination.account) {
        auto* note = new QLabel(
            QStringLiteral(
                "Use the same DADAV account. Your browser may ask you to sign in before continuing."),
            column);
        note->setObjectName(QStringLiteral("webHandoffSignInNote"));
        note->setWordWrap(true);
        theme::setVariant(*note, QStringLiteral("muted"));
        content->addWidget(note);
    }
    auto* address = new QLabel(m_address, column);
    address->setObjectName(QStringLiteral("webHandoffAddress"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address->setFont(theme::monoFont(13));
    address->setWordWrap(true);
    address->setAccessibleName(m_address);
    content->addWidget(address);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(theme::spacing::md);
    auto* open = new OpenDadavBrowserButton(m_address, m_destination.title, column, std::move(opener));
    open->setObjectName(QStringLiteral("webHandoffOpen"));
    buttons->addWidget(open);
    auto* copy = new QPushButton(QStringLiteral("Copy link"), column);
    copy->setObjectName(QStringLiteral("webHandoffCopy"));
    copy->setAccessibleName(QStringLiteral("Copy ") + m_destination.title + QStringLiteral(" link"));
    copy->setIcon(makeIcon(Icon::Check, theme::color(theme::Role::Accent), 18));
    theme::setVariant(*copy, QStringLiteral("outlined"));
    connect(copy, &QPushButton::clicked, this, &WebHandoffScreen::copyLink);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    content->addLayout(buttons);
    content->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);
    setTabOrder(address, open);
    setTabOrder(open, copy);
}

void WebHandoffScreen::copyLink() {
    QGuiApplication::clipboard()->setText(m_address);
    if (isVisible())
        showSnackBar(this, {.text = QStringLiteral("Link copied"), .duration = std::chrono::seconds(4)});
}

} // namespace dadav
