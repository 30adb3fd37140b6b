// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/ui/vazez_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "features/credits/credit_state.h"
#include "features/market/market_key.h"
#include "features/vazez/ui/vazez_result_card.h"
#include "shared/ambient_glow.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/neural_orb.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the price check page and the two dialogs it needs. User input (a capture, a chosen or
// dropped file, a typed name) goes to a VazezCheckController, which holds the state; its changed
// signal leads back to render(), which sets the widgets from that state. The constructor builds
// the controller before the body and renders last, because render() touches widgets that
// buildBody() makes. Work starts only after the first show. Closures that can outlive the screen
// hold it through a QPointer and check it before use.
constexpr int kColumnWidth = 720;
constexpr int kPreviewHeight = 240;
constexpr int kReviewWidth = 640;
constexpr int kNameWidth = 440;
constexpr int kNameLimit = 160;
// The app's desktop file types less the delimited texts: a workbook fails as an unreadable screenshot.
const QStringList kDropExtensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
                                  QStringLiteral("xlsx"), QStringLiteral("xlsm")};

// A task that is complete at once, for the drop handler's path with nothing to do: the handler is
// a plain function and must return a task on both paths.
QCoro::Task<void> nothingDropped() {
    co_return;
}

// Gives a null image when the bytes can't be read, which fitted() turns into an empty pixmap. The
// buffer is declared before the reader because the reader keeps a pointer to it.
QImage decodedImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so a rotated photo is shown upright.
    reader.setAutoTransform(true);
    return reader.read();
}

// Scales to the largest size that fits the bounds with the proportions kept, enlarging small
// pictures too. A 1600x800 image in 720x240 gets a size of 480x240; at a ratio of 2 the pixmap has
// 960x480 pixels and still takes up 480x240 on screen.
QPixmap fitted(const QImage& image, QSize bounds, qreal ratio) {
    if (image.isNull())
        return {};
    const QSize size = image.size().scaled(bounds, Qt::KeepAspectRatio);
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Without this the extra pixels would be laid out as a larger picture instead of a sharper
    // one.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Returns the panel and hands its inner column back through the reference, so callers add rows to
// column and place the panel itself in the page.
GlassPanel* panelWith(QWidget* parent, const QString& key, QVBoxLayout*& column) {
    auto* panel = new GlassPanel(parent);
    panel->setObjectName(key);
    auto* body = new QWidget(panel);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    panel->setChild(body);
    return panel;
}

// Shows the very JPEG bytes that are up for sending. The buttons carry false and true, which
// reviewVazezScreenshot reads as the answer.
DialogContent reviewContent(QWidget* context, const QByteArray& jpeg) {
    auto* body = new QWidget(context);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* image = new QLabel(body);
    image->setObjectName(QStringLiteral("vazezReviewImage"));
    image->setAlignment(Qt::AlignCenter);
    image->setAccessibleName(QStringLiteral("Screenshot to send"));
    image->setPixmap(fitted(decodedImage(jpeg), QSize(kReviewWidth, 360), context->devicePixelRatioF()));
    column->addWidget(image);
    column->addWidget(plainLabel(vazez_text::kReviewText, body, QStringLiteral("vazezReviewText"),
                                 QStringLiteral("muted")));
    DialogContent content{.title = vazez_text::kReviewTitle, .body = body};
    content.buttons.push_back(
        {vazez_text::kCancel, QStringLiteral("vazezReviewCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back(
        {vazez_text::kReviewSend, QStringLiteral("vazezReviewSend"), true, DialogButton::Kind::Filled});
    // An index into the buttons in the order they were added, so 1 is Send; a button inserted
    // before it would shift this.
    content.defaultButton = 1;
    content.contentWidth = kReviewWidth;
    return content;
}

// Lets the dialog's closures reach its widgets without owning them. Each pointer turns null when
// its widget is destroyed, so it is tested before use.
struct NameForm {
    QPointer<QLineEdit> field;
    QPointer<QLabel> error;
    QPointer<QLabel> counter;
};

// Builds the name dialog and fills form with its widgets. The accepts check decides whether a
// pressed button may close the dialog, and reports a bad name in place.
DialogContent nameContent(QWidget* context, const QString& initial, const std::shared_ptr<NameForm>& form) {
    auto* body = new QWidget(context);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(plainLabel(vazez_text::kBrandAndModel, body, QString(), QStringLiteral("caption")));
    // The start text is cut to the limit up front, so a long suggestion opens as its first 160
    // characters.
    auto* field = new QLineEdit(initial.left(kNameLimit), body);
    field->setObjectName(QStringLiteral("vazezNameField"));
    field->setAccessibleName(vazez_text::kBrandAndModel);
    field->setMaxLength(kNameLimit);
    field->setFixedWidth(kNameWidth);
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    QLabel* error = plainLabel(QString(), body, QStringLiteral("vazezNameError"), QStringLiteral("error"));
    row->addWidget(error, 1);
    QLabel* counter =
        plainLabel(QString(), body, QStringLiteral("vazezNameCounter"), QStringLiteral("muted"));
    counter->setAlignment(Qt::AlignRight);
    row->addWidget(counter);
    column->addLayout(row);
    // Counts the raw text, spaces included, as in "12/160". It is called once by hand below
    // because textChanged doesn't fire for the text the field was built with.
    const auto count = [field, counter] {
        counter->setText(QString::number(field->text().size()) + QStringLiteral("/") +
                         QString::number(kNameLimit));
    };
    QObject::connect(field, &QLineEdit::textChanged, counter, count);
    count();
    form->field = field;
    form->error = error;
    form->counter = counter;
    DialogContent content{.title = vazez_text::kConfirmTitle, .body = body};
    content.buttons.push_back(
        {vazez_text::kCancel, QStringLiteral("vazezNameCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back(
        {vazez_text::kGetValue, QStringLiteral("vazezNameSubmit"), true, DialogButton::Kind::Filled});
    content.defaultButton = 1;
    content.contentWidth = kNameWidth;
    content.accepts = [form](const QVariant& value) {
        // Cancel carries false and must close the dialog whatever is in the field.
        if (!value.toBool() || !form->field)
            return true;
        // Measured after trimming, so " A " counts as one character and is refused, while "A1"
        // passes. A refusal sets the message and the field's error look; a good name clears both.
        const bool ok = form->field->text().trimmed().size() >= 2;
        if (form->error)
            form->error->setText(ok ? QString() : vazez_text::kEnterBrandAndModel);
        theme::setFieldError(*form->field, !ok);
        return ok;
    };
    return content;
}

} // namespace

// Answers true only when the dialog was closed with Send. A missing parent widget, a dismissal
// without a result and Cancel all mean false, so nothing counts as consent by default.
QCoro::Task<bool> reviewVazezScreenshot(QWidget* context, QByteArray jpeg) {
    if (!context)
        co_return false;
    DialogContent content = reviewContent(context, jpeg);
    auto showing = showDadavDialog(context, std::move(content));
    const ModalResult answer = co_await std::move(showing);
    co_return answer && answer->toBool();
}

// Gives the trimmed name, or nullopt if there is no parent widget, the dialog could not be opened,
// or it was closed without submitting.
QCoro::Task<std::optional<QString>> askVazezName(QWidget* context, QString initial) {
    if (!context)
        co_return std::nullopt;
    auto form = std::make_shared<NameForm>();
    // Shared between the dialog's callback and this coroutine. The callback copies the text while
    // the field still exists, so the code after the wait needs no widget.
    auto typed = std::make_shared<std::optional<QString>>();
    DialogContent content = nameContent(context, initial, form);
    DadavDialog* dialog = DadavDialog::open(context, std::move(content), [form, typed](const ModalResult& r) {
        if (r && r->toBool() && form->field)
            *typed = form->field->text().trimmed();
    });
    if (!dialog)
        co_return std::nullopt;
    // A copy in the coroutine's own frame, so the wait doesn't go through the dialog pointer
    // again.
    const SharedFuture<ModalResult> done = dialog->result();
    (void)co_await done;
    co_return *typed;
}

VazezScreen::VazezScreen(ProviderContainer* container, VazezCheckController::Services services,
                         VazezScreenValues values, Navigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("vazezScreen"));
    // The closures below are handed to the controller and may be called from tasks that end after
    // the screen has gone. self is null by then, which makes the two dialogs answer "no".
    QPointer<VazezScreen> self(this);
    // This default and the three after it apply only where the caller set nothing, so a caller can
    // replace each dialog or check with its own.
    if (!services.confirmReview)
        services.confirmReview = [self](QByteArray jpeg) {
            return reviewVazezScreenshot(self.data(), std::move(jpeg));
        };
    if (!services.askName)
        services.askName = [self](QString initial) { return askVazezName(self.data(), std::move(initial)); };
    // False once the screen is gone. A navigation without isCurrent counts as current, so
    // visibility alone decides then.
    if (!services.canReview)
        services.canReview = [self] {
            // Shown (not on a hidden branch) and its route current.
            return self && self->isVisible() &&
                   (!self->m_navigation.isCurrent || self->m_navigation.isCurrent());
        };
    if (!services.clearSnackBars)
        services.clearSnackBars = [self] {
            if (!self)
                return;
            // Repeats until none is showing, which relies on dismiss() ending the current one.
            if (SnackBarHost* host = SnackBarHost::find(self.data()))
                while (host->isShowing())
                    host->dismiss();
        };
    // Must come after the defaults above, since services is moved away here, and before
    // buildBody() and the connections below, which use the controller.
    m_controller = new VazezCheckController(std::move(services), std::move(values), this);

    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* history = new QToolButton(this);
    history->setObjectName(QStringLiteral("vazezHistory"));
    history->setToolTip(vazez_text::kHistoryTooltip);
    history->setAccessibleName(vazez_text::kHistoryTooltip);
    history->setIcon(makeIcon(Icon::Clock, theme::color(theme::Role::Text), 20));
    history->setAutoRaise(true);
    connect(history, &QToolButton::clicked, this, [this] {
        if (m_navigation.push)
            m_navigation.push(QStringLiteral("/vault/snipes"), {});
    });
    m_balance = new QLabel(this);
    m_balance->setObjectName(QStringLiteral("vazezBalance"));
    m_balance->setFont(theme::monoFont(13));
    theme::setVariant(*m_balance, QStringLiteral("muted"));
    page->addWidget(new FrostedAppBar(vazez_text::kTitle, {.actions = {history, m_balance}}, this));

    QWidget* body = buildBody();
    // Wraps the whole body, so a file can be dropped anywhere below the app bar. One file per drop
    // is allowed, and the handler reads the first.
    m_dropZone =
        new DesktopDropZone(body,
                            {.hint = vazez_text::kDropHint,
                             .confirmLabel = vazez_text::kDropAction,
                             .extensions = kDropExtensions,
                             .maxFiles = 1,
                             .maxBytes = kDesktopPhotoCap,
                             .onFiles = [self](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
                                 // Not a coroutine itself: it returns the controller's task, so no
                                 // capture is read after a suspension.
                                 if (!self || files.empty())
                                     return nothingDropped();
                                 return self->m_controller->dropped(files.front().bytes);
                             }},
                            this);
    m_dropZone->setObjectName(QStringLiteral("vazezDropZone"));
    page->addWidget(m_dropZone, 1);

    connect(m_controller, &VazezCheckController::changed, this, &VazezScreen::render);
    connect(m_controller, &VazezCheckController::snackBar, this, [this](const QString& text) {
        showSnackBar(this, {.text = text, .duration = std::chrono::seconds(4)});
    });
    connect(m_controller, &VazezCheckController::queryFocusOff, this, [this] { m_query->clearFocus(); });
    // The listener fires at once, so m_balance has to exist already. If listening throws, the
    // renderBalance() call at the end still settles the label.
    if (m_container) {
        try { // a window without a credit balance shows none
            m_container->listen(this, creditBalanceProvider,
                                [self](const auto&, const auto&) {
                                    if (self)
                                        self->renderBalance();
                                },
                                {.fireImmediately = true});
        } catch (const std::exception&) {
        }
    }
    // Sets the keyboard order to capture, open screenshot, name field, check. Each call places its
    // second widget after its first, so the calls have to run in this order.
    setTabOrder(m_capture, m_openScreenshot);
    setTabOrder(m_openScreenshot, m_query);
    setTabOrder(m_query, m_check);
    renderBalance();
    render();
}

// Builds every panel once, in display order, and leaves the conditional ones for render() to show
// or hide. Only the result card and the error content are made later, inside m_resultHost and
// m_errorPanel.
QWidget* VazezScreen::buildBody() {
    auto* host = new QWidget(this);
    auto* hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), host);
    hostColumn->addWidget(scroll.scroll);
    m_scroll = scroll.scroll;
    QVBoxLayout* column = scroll.column;
    QWidget* page = scroll.scroll->widget();

    column->addWidget(new SectionLabel(vazez_text::kCaption, page));
    column->addWidget(plainLabel(vazez_text::kIntro, page, QStringLiteral("vazezIntro")));
    m_capture = keyedButton(vazez_text::kCapture, QStringLiteral("vazezCapture"), QString(), page);
    m_capture->setIcon(makeIcon(Icon::ContentCut, theme::color(theme::Role::Background), 18));
    connect(m_capture, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->captureDesktop(), QStringLiteral("vazez capture")); });
    column->addWidget(m_capture);
    m_openScreenshot = keyedButton(vazez_text::kOpenScreenshot, QStringLiteral("vazezOpenScreenshot"),
                                   QStringLiteral("text"), page);
    connect(m_openScreenshot, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->pick(), QStringLiteral("vazez screenshot")); });
    column->addWidget(m_openScreenshot, 0, Qt::AlignLeft);
    column->addWidget(mutedNote(vazez_text::kCaptureNote, page, QStringLiteral("vazezCaptureNote")));

    QVBoxLayout* searchColumn = nullptr;
    GlassPanel* search = panelWith(page, QStringLiteral("vazezSearchPanel"), searchColumn);
    searchColumn->addWidget(
        plainLabel(vazez_text::kManualSearch, search, QString(), QStringLiteral("caption")));
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(search);
    icon->setPixmap(iconPixmap(Icon::Search, theme::color(theme::Role::MutedText), 18, devicePixelRatioF()));
    row->addWidget(icon);
    m_query = new QLineEdit(search);
    m_query->setObjectName(QStringLiteral("vazezQuery"));
    m_query->setPlaceholderText(vazez_text::kQueryHint);
    m_query->setAccessibleName(vazez_text::kManualSearch);
    m_query->setFrame(false);
    theme::setSeeThrough(*m_query);
    // textEdited reports the user's typing but not setText(), so the text that render() writes
    // into the field doesn't come back to the controller as an edit.
    connect(m_query, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller->setQuery(text); });
    connect(m_query, &QLineEdit::returnPressed, this,
            [this] { runDetached(m_controller->runQuery(), QStringLiteral("vazez name check")); });
    row->addWidget(m_query, 1);
    m_check = keyedButton(vazez_text::kCheck, QStringLiteral("vazezCheck"), QStringLiteral("text"), search);
    connect(m_check, &QPushButton::clicked, this,
            [this] { runDetached(m_controller->runQuery(), QStringLiteral("vazez name check")); });
    row->addWidget(m_check);
    searchColumn->addLayout(row);
    column->addWidget(search);

    QVBoxLayout* watchColumn = nullptr;
    m_watchPanel = panelWith(page, QStringLiteral("vazezWatchPanel"), watchColumn);
    watchColumn->addWidget(themedLabel(vazez_text::kWatchTitle, theme::uiFont(16, QFont::Bold),
                                       theme::Role::Text, m_watchPanel));
    watchColumn->addWidget(mutedNote(vazez_text::kWatchText, m_watchPanel));
    QPushButton* watch =
        keyedButton(vazez_text::kWatchButton, QStringLiteral("vazezWatch"), QString(), m_watchPanel);
    watch->setIcon(makeIcon(Icon::VideoLibrary, theme::color(theme::Role::Background), 18));
    connect(watch, &QPushButton::clicked, this, [this] {
        // The link is read at the time of the click, not when the button is built, as it can
        // change or disappear in between.
        if (m_controller->state().watchLink && m_navigation.push)
            m_navigation.push(vazezWatchLocation(*m_controller->state().watchLink), {});
    });
    watchColumn->addWidget(watch);
    column->addWidget(m_watchPanel);

    QVBoxLayout* resolvingColumn = nullptr;
    m_resolving = panelWith(page, QStringLiteral("vazezResolving"), resolvingColumn);
    auto* resolvingRow = new QHBoxLayout;
    // The orb needs a container by reference, so without one the row holds only its text.
    if (m_container)
        resolvingRow->addWidget(new NeuralOrb(*m_container, {.size = 40, .active = true}, m_resolving));
    resolvingRow->addWidget(plainLabel(vazez_text::kResolving, m_resolving), 1);
    resolvingColumn->addLayout(resolvingRow);
    column->addWidget(m_resolving);

    // Above the picture, so that the panel's buttons stay in view of a 1280x800 window.
    m_errorPanel = panelWith(page, QStringLiteral("vazezErrorPanel"), m_errorColumn);
    column->addWidget(m_errorPanel);

    QVBoxLayout* previewColumn = nullptr;
    m_preview = panelWith(page, QStringLiteral("vazezPreview"), previewColumn);
    m_previewCaption =
        plainLabel(QString(), m_preview, QStringLiteral("vazezPreviewCaption"), QStringLiteral("caption"));
    previewColumn->addWidget(m_previewCaption);
    m_previewImage = new QLabel(m_preview);
    m_previewImage->setObjectName(QStringLiteral("vazezPreviewImage"));
    m_previewImage->setAlignment(Qt::AlignCenter);
    m_previewImage->setAccessibleName(vazez_text::kCaptured);
    previewColumn->addWidget(m_previewImage);
    column->addWidget(m_preview);

    QVBoxLayout* busyColumn = nullptr;
    m_busy = panelWith(page, QStringLiteral("vazezBusy"), busyColumn);
    auto* busyRow = new QHBoxLayout;
    if (m_container)
        busyRow->addWidget(new NeuralOrb(*m_container, {.size = 48, .active = true}, m_busy));
    auto* busyTexts = new QVBoxLayout;
    m_busyText = plainLabel(QString(), m_busy, QStringLiteral("vazezBusyText"));
    m_busyText->setFont(theme::uiFont(15, QFont::Medium));
    busyTexts->addWidget(m_busyText);
    m_busyTitle = themedLabel(QString(), theme::monoFont(13), theme::Role::Accent, m_busy,
                              QStringLiteral("vazezBusyTitle"));
    busyTexts->addWidget(m_busyTitle);
    busyRow->addLayout(busyTexts, 1);
    busyColumn->addLayout(busyRow);
    column->addWidget(m_busy);

    m_resultHost = new QWidget(page);
    m_resultColumn = new QVBoxLayout(m_resultHost);
    m_resultColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_resultHost);
    column->addStretch(1);
    return host;
}

void VazezScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page returns to view; the flag keeps start() to a single
    // run per screen.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, so that the screen is on view before a capture hides the window.
    QPointer<VazezScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->m_controller->start(), QStringLiteral("vazez start"));
    });
}

// Takes new route arguments on an existing screen. They are parsed at once, as the map is only
// borrowed, and the copy is handed to the controller on the next turn of the event loop.
void VazezScreen::receivePageArguments(const QVariantMap& arguments) {
    QPointer<VazezScreen> self(this);
    VazezScreenValues values = VazezScreenValues::fromArguments(arguments);
    QTimer::singleShot(0, this, [self, values] {
        if (self)
            runDetached(self->m_controller->receive(values), QStringLiteral("vazez new values"));
    });
}

// A missing container or a failed read leaves balance empty and hides the label. Zero is a real
// balance and is shown as "0 cr".
void VazezScreen::renderBalance() {
    std::optional<int> balance;
    if (m_container) {
        try {
            balance = m_container->read(creditBalanceProvider);
        } catch (const std::exception&) {
        }
    }
    m_balance->setVisible(balance.has_value());
    if (balance) {
        m_balance->setText(QString::number(*balance) + QStringLiteral(" cr"));
        m_balance->setAccessibleName(QStringLiteral("AI credits: ") + QString::number(*balance));
    }
}

// Brings the widgets into line with the controller's state and may run any number of times. Costly
// or stateful parts (the preview picture, the result card, the error content) are touched only
// when they have to change.
void VazezScreen::render() {
    const VazezCheckState& state = m_controller->state();
    const bool busy = state.busy();
    // Capturing blocks new captures, files and drops just as a running check does, but the name
    // field and its button stay usable until the check itself is busy.
    m_capture->setText(state.capturing && !busy ? vazez_text::kSelecting : vazez_text::kCapture);
    m_capture->setEnabled(!busy && !state.capturing);
    m_openScreenshot->setEnabled(!busy && !state.capturing);
    // Writing equal text again would move the cursor to the end while the user types in the middle
    // of the name.
    if (m_query->text() != state.query)
        m_query->setText(state.query);
    m_query->setEnabled(!busy);
    m_check->setEnabled(!busy);
    m_dropZone->setDropEnabled(!busy && !state.capturing);
    m_dropZone->setHint(busy || state.capturing ? vazez_text::kDropBusy : vazez_text::kDropHint);
    m_watchPanel->setVisible(state.watchLink.has_value());
    m_resolving->setVisible(state.resolving);

    m_preview->setVisible(state.frame.has_value());
    if (state.frame) {
        m_previewCaption->setText(busy ? vazez_text::kAnalyzing : vazez_text::kCaptured);
        // The frame is compared with the last one drawn, so a change of stage alone doesn't decode
        // and scale the picture again.
        if (m_shownFrame != state.frame) {
            m_shownFrame = state.frame;
            m_previewImage->setPixmap(
                fitted(decodedImage(*state.frame), QSize(kColumnWidth, kPreviewHeight), devicePixelRatioF()));
        }
    } else {
        // Forgets the drawn frame, so the next one is decoded afresh even if its bytes are the
        // same.
        m_shownFrame.reset();
    }

    m_busy->setVisible(busy);
    m_busyText->setText(state.stage == VazezStage::Identifying ? vazez_text::kIdentifying
                                                               : vazez_text::kPricing);
    // The name is shown only while pricing and only if an identity is known; a check started from
    // a typed name may have none.
    const bool pricingNamed = state.stage == VazezStage::Pricing && state.identity;
    m_busyTitle->setVisible(pricingNamed);
    m_busyTitle->setText(pricingNamed ? state.identity->title() : QString());

    renderError();

    // Needs both the Done stage and a quote, which is what makes the dereference of state.quote
    // below valid.
    const bool showCard = state.stage == VazezStage::Done && state.quote;
    if (!showCard && m_card) {
        // Hidden at once but deleted later: this render may have been set off by one of the card's
        // own buttons, whose click handler is then still running.
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    // The card is built once on reaching Done and kept through later renders. It takes its content
    // at construction, so a new quote shows only after the state has left Done and dropped the old
    // card.
    if (showCard && !m_card) {
        QPointer<VazezScreen> self(this);
        VazezResultCard::Actions actions;
        // Passes the model twice, in the location and as a ModelKey in the route's extra.
        actions.openInMarket = [self](QString brand, QString model) {
            if (self && self->m_navigation.push)
                self->m_navigation.push(vazezMarketLocation(brand, model),
                                        QVariant::fromValue(ModelKey{brand, model}));
        };
        actions.openWeb = [self](QString address) {
            if (self && self->m_navigation.openWeb)
                self->m_navigation.openWeb(address);
        };
        actions.correct = [self](QString initial) {
            if (self)
                runDetached(self->m_controller->correctName(initial), QStringLiteral("vazez correct name"));
        };
        actions.checkAnother = [self] {
            if (self)
                self->m_controller->reset();
        };
        m_card =
            new VazezResultCard(*state.quote, state.identity, state.query, std::move(actions), m_resultHost);
        m_resultColumn->addWidget(m_card);
        m_resultHost->setVisible(true);
        reveal(m_card);
    }
    // Hides the empty host when there is no card, so that it takes no room in the column.
    m_resultHost->setVisible(showCard);
}

// Keeps the error panel in step with the state. The content is built when an error appears and
// removed when it ends; an unidentified watch gets a refund note and follow-up buttons, other
// errors just the message.
void VazezScreen::renderError() {
    const VazezCheckState& state = m_controller->state();
    const bool show = state.stage == VazezStage::Error && state.message;
    m_errorPanel->setVisible(show);
    if (!show) {
        if (m_errorContent) {
            m_errorContent->hide();
            m_errorContent->deleteLater();
        }
        return;
    }
    // Content that is already there stays, so a repeated render neither replaces the buttons under
    // the pointer nor scrolls the page again.
    if (m_errorContent)
        return;
    auto* content = new QWidget(m_errorPanel);
    m_errorContent = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    // The branch below dereferences state.identity, so unidentified() may be true only when an
    // identity is set.
    const bool unidentified = state.unidentified();
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("vazezErrorIcon"));
    const QColor tint = QColor::fromRgba(unidentified ? vazez_colour::kAmber : vazez_colour::kRed);
    icon->setPixmap(iconPixmap(Icon::Error, tint, 20, devicePixelRatioF()));
    // Keeps the colour readable as a property in "#rrggbb" form, since it can't be read back from
    // the pixmap.
    icon->setProperty("tint", tint.name());
    icon->setAccessibleName(unidentified ? QStringLiteral("Not identified") : QStringLiteral("Error"));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(plainLabel(*state.message, content, QStringLiteral("vazezErrorMessage")), 1);
    column->addLayout(row);
    if (unidentified) {
        column->addWidget(
            mutedNote(state.identity->refunded ? vazez_text::kRefundedNote : vazez_text::kNotRefundedNote,
                      content, QStringLiteral("vazezErrorNote")));
        // A copy, because the controller's state can change before a button is pressed. If it is
        // empty, the value button is left out and the other one asks for a name instead of a
        // correction.
        const QString suggested = state.identity->suggestedTitle();
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(theme::spacing::sm);
        if (!suggested.isEmpty()) {
            QPushButton* value =
                keyedButton(vazez_text::kValueThis, QStringLiteral("vazezValueThis"), QString(), content);
            connect(value, &QPushButton::clicked, this, [this] {
                runDetached(m_controller->valueSuggestion(), QStringLiteral("vazez value suggestion"));
            });
            buttons->addWidget(value);
        }
        QPushButton* correct =
            keyedButton(suggested.isEmpty() ? vazez_text::kEnterName : vazez_text::kCorrectName,
                        QStringLiteral("vazezCorrectName"), QStringLiteral("outlined"), content);
        // Opens the name dialog with the suggestion already filled in, or blank when there was
        // none.
        connect(correct, &QPushButton::clicked, this, [this, suggested] {
            runDetached(m_controller->correctName(suggested), QStringLiteral("vazez correct name"));
        });
        buttons->addWidget(correct);
        QPushButton* again = keyedButton(vazez_text::kNewScreenshot, QStringLiteral("vazezNewScreenshot"),
                                         QStringLiteral("text"), content);
        connect(again, &QPushButton::clicked, this,
                [this] { runDetached(m_controller->captureDesktop(), QStringLiteral("vazez capture")); });
        buttons->addWidget(again);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    m_errorColumn->addWidget(content);
    reveal(m_errorPanel);
}

// Scrolls the panel into view on the next turn of the event loop, when the caller has finished
// changing the page. The panel may be deleted before then, so both pointers are checked again.
void VazezScreen::reveal(QWidget* panel) {
    QPointer<QWidget> target(panel);
    QPointer<QScrollArea> scroll(m_scroll);
    QTimer::singleShot(0, this, [target, scroll] {
        if (!target || !scroll)
            return;
        // Forces the pending layout now; without it the scroll could use the position and size the
        // panel had before it was shown.
        if (QWidget* page = scroll->widget(); page && page->layout())
            page->layout()->activate();
        scroll->ensureWidgetVisible(target, 0, theme::spacing::lg);
    });
}

} // namespace dadav
