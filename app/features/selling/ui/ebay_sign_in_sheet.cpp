// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/ebay_sign_in_sheet.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/selling/flows/ebay_sign_in_flow.h"
#include "features/selling/ui/ebay_ui_parts.h"
#include "plugins/web_engine_view.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_browser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Builds the sign-in sheet's widgets around a web view, suspends while the modal sheet is open,
// then turns the modal's result into a status word or none. EbaySignInFlow drives the view and
// reports through two signals: changed updates the progress bar and the message, finishedWith ends
// the sheet with the status. The Close button ends the same sheet with an empty result, so both
// endings come out of the one co_await. A null context returns none before any widget is built.
QCoro::Task<std::optional<QString>> showEbayOAuthSheet(QWidget* context, ProviderContainer& container) {
    if (!context)
        co_return std::nullopt;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ebaySignInSheet"));
    const QWidget* window = context->window();
    // Fixed once, from the window's height at opening: a window 1000 high gives 880 less twice the
    // xxl spacing.
    content->setFixedHeight(int(window->height() * 0.88) - 2 * theme::spacing::xxl);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(theme::spacing::sm);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(ebay_sign_in_text::kTitle, content);
    title->setObjectName(QStringLiteral("ebaySignInTitle"));
    theme::setVariant(*title, QStringLiteral("title"));
    header->addWidget(title, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), content);
    close->setObjectName(QStringLiteral("ebaySignInClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    theme::setVariant(*close, QStringLiteral("text"));
    header->addWidget(close);
    column->addLayout(header);
    auto* progress = new QProgressBar(content);
    progress->setObjectName(QStringLiteral("ebaySignInProgress"));
    progress->setAccessibleName(QStringLiteral("Loading"));
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    column->addWidget(progress);
    auto* message = ebayLine(QStringLiteral("ebaySignInMessage"), QString(), EbayTone::Error, content);
    message->hide();
    column->addWidget(message);

    // The coroutine's frame owns the view, which keeps it alive across the co_await below.
    std::unique_ptr<WebView> view = container.read(webViewFactoryProvider)->create(content);
    column->addWidget(view->widget(), 1);
    EbaySignInFlow::Options options = EbaySignInFlow::optionsFor(container);
    options.addressCheck = [](const QString& text) { return webAddress(text); };
    auto* flow = new EbaySignInFlow(*view, std::move(options), content);
    QObject::connect(flow, &EbaySignInFlow::changed, content, [flow, progress, message] {
        // The flow counts progress as a fraction and the bar from 0 to 100: 0.3 becomes 30, and at
        // 1 the bar hides.
        progress->setValue(int(flow->progress() * 100));
        progress->setVisible(flow->progress() < 1);
        message->setText(flow->message().value_or(QString()));
        message->setAccessibleName(message->text());
        message->setVisible(flow->message().has_value());
    });
    QObject::connect(flow, &EbaySignInFlow::finishedWith, content, [content](const QString& status) {
        // Looked up when the signal comes, because content is put in a sheet only by the
        // showModalBottomSheet call further down.
        if (auto* sheet = ModalOverlay::of(content))
            sheet->finish(status);
    });
    QObject::connect(close, &QPushButton::clicked, content, [content] {
        if (auto* sheet = ModalOverlay::of(content))
            sheet->finish({});
    });
    // Started after the connections, so that a signal sent while starting is not lost.
    flow->start();
    // The flow is a child of content and can be destroyed with it during the wait; the guard then
    // reads null.
    QPointer<EbaySignInFlow> guard(flow);
    const ModalResult result = co_await showModalBottomSheet(context, content);
    // The flow works on *view, so it is closed before the view is released.
    if (guard)
        guard->close();
    view.reset(); // the view and its private profile go with the sheet
    if (!result.has_value() || !result->canConvert<QString>())
        co_return std::nullopt;
    const QString status = result->toString();
    co_return status.isEmpty() ? std::nullopt : std::optional<QString>(status);
}

} // namespace dadav
