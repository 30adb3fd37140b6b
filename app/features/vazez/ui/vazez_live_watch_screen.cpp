// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_live_watch_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/platform/web_view.h"
#include "core/prefs/preferences.h"
#include "core/theme/theme.h"
#include "features/vazez/ui/vazez_result_card.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kBarHeight = 40;
constexpr int kLongPressMs = 550;
constexpr int kSheetImageHeight = 96;

const QString kAmberFab = QStringLiteral(
    "QPushButton#vazezWatchCheck { background: #FFAB00; color: #000000; border: none; border-radius: 24px; "
    "padding: 12px 22px; font-weight: 600; }"
    "QPushButton#vazezWatchCheck:disabled { background: #B37800; color: #000000; }");

QToolButton* barButton(Icon icon, const QString& tip, const QString& key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 20));
    button->setAutoRaise(true);
    return button;
}

// The captured frame across the sheet, cropped to fill, corners rounded.
class FrameStrip final : public QWidget {
public:
    FrameStrip(const QByteArray& jpeg, QWidget* parent)
        : QWidget(parent) {
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        m_image = QImageReader(&buffer).read();
        setFixedHeight(kSheetImageHeight);
        setObjectName(QStringLiteral("vazezLiveImage"));
        setAccessibleName(QStringLiteral("Captured frame"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), theme::radius::field, theme::radius::field);
        painter.setClipPath(clip);
        const QSize filled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRect(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), m_image);
    }

private:
    QImage m_image;
};

struct TextForm {
    QPointer<QLineEdit> field;
    QPointer<QLabel> error;
};

} // namespace

VazezLiveWatchScreen::VazezLiveWatchScreen(std::optional<QString> url, Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_bookmarks(vazezDefaultBookmarks()) {
    setObjectName(QStringLiteral("vazezWatchScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QToolButton* reload =
        barButton(Icon::Refresh, vazez_watch_text::kReload, QStringLiteral("vazezWatchReload"), this);
    connect(reload, &QToolButton::clicked, this, [this] {
        if (m_view)
            m_view->reload();
    });
    // One back arrow: it goes back in the page while the page can, and leaves the watch after.
    auto* appBar = new FrostedAppBar(vazez_watch_text::kTitle, {.actions = {reload}}, this);
    connect(appBar, &FrostedAppBar::backRequested, this, [this] {
        if (m_view && m_view->canGoBack())
            m_view->back();
        else
            requestPageBack(*this);
    });
    page->addWidget(appBar);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("vazezWatchProgress"));
    m_progressBar->setAccessibleName(QStringLiteral("Page loading"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(2);
    page->addWidget(m_progressBar);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(kBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(theme::spacing::sm, 0, theme::spacing::xs, 0);
    auto* scroll = new QScrollArea(bar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    theme::setSeeThrough(*scroll);
    auto* chips = new QWidget(scroll);
    theme::setSeeThrough(*chips);
    m_chips = new QHBoxLayout(chips);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(theme::spacing::xs);
    scroll->setWidget(chips);
    barRow->addWidget(scroll, 1);
    QToolButton* add =
        barButton(Icon::Link, vazez_watch_text::kAddWebsite, QStringLiteral("vazezAddWebsite"), bar);
    connect(add, &QToolButton::clicked, this,
            [this] { runDetached(addWebsite(), QStringLiteral("vazez add website")); });
    barRow->addWidget(add);
    page->addWidget(bar);

    m_pageHost = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(m_pageHost);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_pageHost, 1);
    if (m_services.webViews) {
        m_view = m_services.webViews->create(m_pageHost);
        QPointer<VazezLiveWatchScreen> self(this);
        WebViewHandlers handlers;
        handlers.progress = [self](int percent) {
            if (!self)
                return;
            self->m_progress = percent / 100.0;
            self->m_progressBar->setValue(percent);
            self->m_progressBar->setVisible(self->m_progress < 1.0);
        };
        // The watch shows web pages only: any other scheme a page asks for is refused.
        handlers.navigation = [](const WebNavigation& navigation) {
            const QString scheme = navigation.url.scheme().toLower();
            return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
                           navigation.url == QUrl(QStringLiteral("about:blank"))
                       ? WebNavigationDecision::Allow
                       : WebNavigationDecision::Cancel;
        };
        m_view->setHandlers(std::move(handlers));
        m_view->setUserAgent(kVazezWatchUserAgent);
        m_view->setMediaPlaybackWithoutGesture(true);
        if (QWidget* widget = m_view->widget())
            pageColumn->addWidget(widget);
        m_view->load(vazezWatchStart(url));
    }

    m_check = new QPushButton(vazez_watch_text::kCheck, this);
    m_check->setObjectName(QStringLiteral("vazezWatchCheck"));
    m_check->setAccessibleName(vazez_watch_text::kCheck);
    m_check->setIcon(makeIcon(Icon::ContentCut, QColor(0, 0, 0), 18));
    m_check->setCursor(Qt::PointingHandCursor);
    theme::setOwnStyleSheet(*m_check, kAmberFab);
    connect(m_check, &QPushButton::clicked, this,
            [this] { runDetached(check(), QStringLiteral("vazez live check")); });

    if (m_services.preferences) {
        try {
            m_bookmarks = loadVazezBookmarks(*m_services.preferences);
        } catch (const std::exception&) { // a store that cannot be written keeps the defaults
        }
    }
    renderBookmarks();
    renderCheck();
}

VazezLiveWatchScreen::~VazezLiveWatchScreen() {
    // Not waited for: the page stops and empties before the view goes.
    if (m_view) {
        m_view->setHandlers({});
        m_view->stop();
        m_view->load(QUrl(QStringLiteral("about:blank")));
    }
}

void VazezLiveWatchScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCheckButton();
}

void VazezLiveWatchScreen::placeCheckButton() {
    m_check->adjustSize();
    m_check->move(width() - m_check->width() - theme::spacing::xxl,
                  height() - m_check->height() - theme::spacing::xxl);
    m_check->raise();
}

void VazezLiveWatchScreen::renderCheck() {
    m_check->setText(m_checking ? vazez_watch_text::kChecking : vazez_watch_text::kCheck);
    m_check->setEnabled(!m_checking);
    placeCheckButton();
}

void VazezLiveWatchScreen::renderBookmarks() {
    for (QPushButton* chip : m_chipButtons)
        chip->deleteLater();
    m_chipButtons.clear();
    while (QLayoutItem* item = m_chips->takeAt(0))
        delete item;
    for (std::size_t i = 0; i < m_bookmarks.size(); ++i) {
        const auto& [label, address] = m_bookmarks[i];
        auto* chip = new QPushButton(label, m_chips->parentWidget());
        chip->setObjectName(QStringLiteral("vazezBookmark") + QString::number(i));
        chip->setAccessibleName(label);
        chip->setToolTip(address);
        theme::setVariant(*chip, QStringLiteral("chip"));
        // A long press (or the context menu) edits the bookmark; a plain click opens it.
        auto* hold = new QTimer(chip);
        hold->setSingleShot(true);
        hold->setInterval(kLongPressMs);
        auto held = std::make_shared<bool>(false);
        connect(chip, &QPushButton::pressed, hold, [hold, held] {
            *held = false;
            hold->start();
        });
        connect(hold, &QTimer::timeout, this, [this, held, label] {
            *held = true;
            runDetached(editBookmark(label), QStringLiteral("vazez bookmark"));
        });
        connect(chip, &QPushButton::released, hold, &QTimer::stop);
        connect(chip, &QPushButton::clicked, this, [this, held, address] {
            if (*held || !m_view)
                return;
            m_view->load(QUrl(address));
        });
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip, &QWidget::customContextMenuRequested, this,
                [this, label] { runDetached(editBookmark(label), QStringLiteral("vazez bookmark")); });
        m_chips->addWidget(chip);
        m_chipButtons.push_back(chip);
    }
    m_chips->addStretch(1);
}

void VazezLiveWatchScreen::saveBookmarks() {
    if (!m_services.preferences)
        return;
    try {
        saveVazezBookmarks(*m_services.preferences, m_bookmarks);
    } catch (const std::exception&) { // the bar still shows the change
    }
}

QCoro::Task<void> VazezLiveWatchScreen::addWebsite() {
    QPointer<VazezLiveWatchScreen> self(this);
    auto form = std::make_shared<TextForm>();
    auto chosen = std::make_shared<std::optional<QUrl>>();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(plainLabel(vazez_watch_text::kUrl, body, QString(), QStringLiteral("caption")));
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("vazezAddUrl"));
    field->setAccessibleName(vazez_watch_text::kUrl);
    field->setPlaceholderText(vazez_watch_text::kUrlHint);
    field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(field);
    QLabel* error = plainLabel(QString(), body, QStringLiteral("vazezAddUrlError"), QStringLiteral("error"));
    column->addWidget(error);
    column->addWidget(mutedNote(vazez_watch_text::kSavedNote, body, QStringLiteral("vazezAddNote")));
    form->field = field;
    form->error = error;
    DialogContent content{.title = vazez_watch_text::kAddWebsite, .body = body};
    content.buttons.push_back(
        {vazez_watch_text::kCancel, QStringLiteral("vazezAddCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back(
        {vazez_watch_text::kAddOpen, QStringLiteral("vazezAddOpen"), true, DialogButton::Kind::Filled});
    content.defaultButton = 1;
    content.accepts = [form, chosen](const QVariant& value) {
        if (!value.toBool() || !form->field)
            return true;
        *chosen = vazezNormalizedWebUrl(form->field->text());
        if (form->error)
            form->error->setText(*chosen ? QString() : vazez_watch_text::kInvalidUrl);
        theme::setFieldError(*form->field, !chosen->has_value());
        return chosen->has_value();
    };
    auto showing = showDadavDialog(this, std::move(content));
    const ModalResult answer = co_await std::move(showing);
    if (!self || !answer || !answer->toBool() || !*chosen)
        co_return;
    const QUrl address = **chosen;
    const QString label = vazezBookmarkLabel(address);
    putVazezBookmark(m_bookmarks, label, address.toString());
    saveBookmarks();
    renderBookmarks();
    if (m_view)
        m_view->load(address);
    showSnackBar(this, {.text = QStringLiteral("Added ") + label});
}

QCoro::Task<void> VazezLiveWatchScreen::editBookmark(QString label) {
    QPointer<VazezLiveWatchScreen> self(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rename = new QPushButton(QStringLiteral("Rename \"") + label + QStringLiteral("\""), content);
    rename->setObjectName(QStringLiteral("vazezBookmarkRename"));
    rename->setIcon(makeIcon(Icon::EditOutlined, theme::color(theme::Role::Text), 18));
    theme::setVariant(*rename, QStringLiteral("text"));
    auto* remove = new QPushButton(vazez_watch_text::kDelete, content);
    remove->setObjectName(QStringLiteral("vazezBookmarkDelete"));
    remove->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Error), 18));
    theme::setVariant(*remove, QStringLiteral("destructive"));
    column->addWidget(rename, 0, Qt::AlignLeft);
    column->addWidget(remove, 0, Qt::AlignLeft);
    connect(rename, &QPushButton::clicked, content, [content] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(QStringLiteral("rename"));
    });
    connect(remove, &QPushButton::clicked, content, [content] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(QStringLiteral("delete"));
    });
    auto sheet = showModalBottomSheet(this, content);
    const ModalResult choice = co_await std::move(sheet);
    if (!self || !choice)
        co_return;
    if (choice->toString() == QStringLiteral("delete")) {
        removeVazezBookmark(m_bookmarks, label);
        saveBookmarks();
        renderBookmarks();
        co_return;
    }
    auto form = std::make_shared<TextForm>();
    auto* body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(label, body);
    field->setObjectName(QStringLiteral("vazezRenameField"));
    field->setAccessibleName(vazez_watch_text::kRenameTitle);
    bodyColumn->addWidget(field);
    form->field = field;
    auto typed = std::make_shared<QString>();
    DialogContent dialog{.title = vazez_watch_text::kRenameTitle, .body = body};
    dialog.buttons.push_back(
        {vazez_watch_text::kCancel, QStringLiteral("vazezRenameCancel"), false, DialogButton::Kind::Text});
    dialog.buttons.push_back(
        {vazez_watch_text::kSave, QStringLiteral("vazezRenameSave"), true, DialogButton::Kind::Filled});
    dialog.defaultButton = 1;
    dialog.accepts = [form, typed](const QVariant& value) {
        if (value.toBool() && form->field)
            *typed = form->field->text().trimmed();
        return true;
    };
    auto asking = showDadavDialog(this, std::move(dialog));
    const ModalResult answer = co_await std::move(asking);
    if (!self || !answer || !answer->toBool())
        co_return;
    if (renameVazezBookmark(m_bookmarks, label, *typed)) {
        saveBookmarks();
        renderBookmarks();
    }
}

QCoro::Task<void> VazezLiveWatchScreen::check() {
    if (!m_view || m_checking)
        co_return;
    QPointer<VazezLiveWatchScreen> self(this);
    m_checking = true;
    renderCheck();
    std::optional<QString> title;
    const QString pageTitle = m_view->title();
    if (!pageTitle.isEmpty())
        title = pageTitle;
    std::exception_ptr failure;
    try {
        auto shooting = m_view->screenshotJpeg(kVazezWatchJpegQuality);
        const QByteArray jpeg = co_await std::move(shooting);
        if (!self)
            co_return;
        if (jpeg.isEmpty()) {
            if (m_services.haptics)
                runDetached(m_services.haptics->error(), QStringLiteral("vazez haptics"));
            showSnackBar(this, {.text = vazez_watch_text::kGrabFailed, .duration = std::chrono::seconds(4)});
        } else {
            auto showing = showResult(jpeg, title);
            co_await std::move(showing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_checking = false;
        renderCheck();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VazezLiveWatchScreen::showResult(QByteArray jpeg, std::optional<QString> title) {
    QPointer<VazezLiveWatchScreen> self(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vazezLiveSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(new FrameStrip(jpeg, content));
    auto* state = new QWidget(content);
    auto* stateColumn = new QVBoxLayout(state);
    stateColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(state);
    auto* confirm = new QPushButton(vazez_watch_text::kConfirmName, content);
    confirm->setObjectName(QStringLiteral("vazezLiveConfirmName"));
    confirm->setIcon(makeIcon(Icon::EditOutlined, theme::color(theme::Role::Accent), 16));
    theme::setVariant(*confirm, QStringLiteral("text"));
    column->addWidget(confirm, 0, Qt::AlignLeft);
    auto* backToStream = new QPushButton(vazez_watch_text::kBackToStream, content);
    backToStream->setObjectName(QStringLiteral("vazezLiveBack"));
    theme::setVariant(*backToStream, QStringLiteral("text"));
    column->addWidget(backToStream, 0, Qt::AlignRight);

    auto* run = new VazezLiveCheck(m_services.check, content);
    const QString extension = VazezResultCard::extensionAddress();
    const auto openWeb = m_services.openWeb;
    const auto render = [run, state, stateColumn, confirm, extension, openWeb] {
        while (QLayoutItem* item = stateColumn->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        const VazezLiveCheckState& s = run->state();
        if (s.message) {
            stateColumn->addWidget(
                plainLabel(*s.message, state, QStringLiteral("vazezLiveMessage"), QStringLiteral("muted")));
        } else if (!s.quote) {
            auto* row = new QHBoxLayout;
            row->addWidget(busyBar(state, QStringLiteral("vazezLiveBusy"), QStringLiteral("Working")));
            row->addWidget(
                plainLabel(s.status, state, QStringLiteral("vazezLiveStatus"), QStringLiteral("muted")), 1);
            auto* rowHost = new QWidget(state);
            rowHost->setLayout(row);
            stateColumn->addWidget(rowHost);
        } else {
            stateColumn->addWidget(themedLabel(s.identity ? s.identity->title() : QString(),
                                               theme::uiFont(17, QFont::Bold), theme::Role::Text, state,
                                               QStringLiteral("vazezLiveTitle")));
            const auto lines = vazezLiveLines(*s.quote, VazezResultCard::extensionLabel());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const VazezLiveLine& line = lines[i];
                const QString key = QStringLiteral("vazezLiveLine") + QString::number(i);
                if (line.kind == VazezLiveLine::Kind::ExtensionLink) {
                    auto* link = new QPushButton(line.text, state);
                    link->setObjectName(QStringLiteral("vazezLiveExtension"));
                    link->setIcon(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 14));
                    theme::setVariant(*link, QStringLiteral("text"));
                    QObject::connect(link, &QPushButton::clicked, link, [openWeb, extension] {
                        if (openWeb)
                            openWeb(extension);
                    });
                    stateColumn->addWidget(link, 0, Qt::AlignLeft);
                } else if (line.kind == VazezLiveLine::Kind::Headline) {
                    stateColumn->addWidget(themedLabel(line.text, theme::monoFont(20, QFont::Bold),
                                                       theme::Role::SecondAccent, state, key));
                } else {
                    stateColumn->addWidget(
                        themedLabel(line.text, theme::uiFont(13), theme::Role::MutedText, state, key));
                }
            }
        }
        confirm->setVisible(s.identity.has_value());
    };
    connect(run, &VazezLiveCheck::changed, content, render);
    render();
    connect(confirm, &QPushButton::clicked, content, [content, run] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(run->state().nameToConfirm());
    });
    connect(backToStream, &QPushButton::clicked, content, [content] {
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->dismiss();
    });
    BottomSheet* sheet = BottomSheet::open(this, content);
    if (!sheet)
        co_return;
    runDetached(run->run(std::move(jpeg), std::move(title)), QStringLiteral("vazez live run"));
    const SharedFuture<ModalResult> done = sheet->result();
    const ModalResult result = co_await done;
    if (!self || !result || result->typeId() != QMetaType::QString || !m_services.push)
        co_return;
    m_services.push(QStringLiteral("/market/vazez?q=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(result->toString())));
}

} // namespace dadav
