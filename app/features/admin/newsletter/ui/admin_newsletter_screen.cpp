// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/newsletter/ui/admin_newsletter_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_image_files.h"
#include "features/admin/admin_providers.h"
#include "features/admin/newsletter/ui/newsletter_preview.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/date_picker_dialog.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the newsletter composer as one scrolling form and keeps it in step with a controller that
// holds the draft. User input goes from the widgets into the controller's setters or starts one of
// its tasks. The controller's changed signal then runs sync(), which writes the state back into
// the widgets. Questions and pickers go the other way: the constructor hands the controller a set
// of ports, and each opens a dialog over the composer and returns the answer. The mailing-list
// count stands apart, fed by its own provider through syncStats().
const QString kHistoryRoute = QStringLiteral("/admin/communications");

// The label serves as both placeholder and accessible name, because the visible caption above the
// field is a separate QLabel that is not tied to it as a buddy. The key becomes the object name.
QLineEdit* composerInput(const QString& key, const QString& label, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(key);
    input->setAccessibleName(label);
    input->setPlaceholderText(label);
    return input;
}

// An empty variant leaves the button in the theme's default look, as for "Send". Auto-default is
// off so that Enter does not trigger the button if it sits in a dialog. The accessible name is set
// once here, so code that changes the text later has to update it too, as sync() does for m_send.
QPushButton* composerButton(const QString& text, const QString& key, const QString& variant,
                            QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    if (!variant.isEmpty())
        theme::setVariant(*button, variant);
    return button;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(13, QFont::DemiBold));
    return label;
}

// A staff question with "Cancel" and one answering button; true only for that button.
QCoro::Task<bool> askStaff(QWidget* context, ProviderContainer& container, AdminDialogForm form) {
    // A dialog that ends without a result and one that ends with false both come out as false, so
    // nothing counts as confirmed without an explicit true.
    const ModalResult answer =
        co_await showNativeAdminDialog(adminDialogForm(std::move(form)), context, container);
    co_return answer && answer->toBool();
}

// The false is the answer this button gives, and askStaff() hands it back as a refusal. The
// confirming buttons in the ports below carry true in the same place.
DialogButton cancelButton(const QString& key) {
    return {QStringLiteral("Cancel"), key, false, DialogButton::Kind::Text};
}

} // namespace

// The composer is passed as a builder, so AdminPage makes it under a parent of its own choosing;
// the lambda's parent hides the constructor's. The container is captured by reference and must
// outlive the page.
AdminNewsletterScreen::AdminNewsletterScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("adminNewsletterScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Newsletter"),
        [&container](QWidget* parent) -> QWidget* { return new NativeNewsletterComposer(container, parent); },
        this));
}

NativeNewsletterComposer::NativeNewsletterComposer(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("newsletterComposer"));
    // The ports can be called after the composer is gone, so they hold a QPointer, which turns
    // null on destruction, and test it first. They read their captures before the first co_await.
    // Keep to that order: captures live in the closure and not in the coroutine frame, so they are
    // valid after a suspension only if the closure still exists.
    QPointer<NativeNewsletterComposer> self(this);
    NewsletterComposerPorts ports;
    // The confirmation is taken by value, so it lives in the coroutine's own frame. Its lines are
    // joined with line breaks into one message. With no composer left to ask over, the answer is
    // false, so the question counts as declined.
    ports.confirmSend = [self, &container](NewsletterConfirmation c) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        AdminDialogForm form{.title = c.title, .message = c.lines.join(u'\n')};
        form.buttons = {cancelButton(QStringLiteral("newsletterConfirmCancel")),
                        {QStringLiteral("Confirm dispatch"), QStringLiteral("newsletterConfirmDispatch"),
                         true, DialogButton::Kind::Filled}};
        co_return co_await askStaff(self, container, std::move(form));
    };
    ports.confirmPlainText = [self, &container]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        AdminDialogForm form{.title = QStringLiteral("Convert to plain text?"),
                             .message = QStringLiteral("HTML formatting and inline images will be removed. "
                                                       "Separately added images stay in the dispatch.")};
        form.buttons = {cancelButton(QStringLiteral("newsletterConvertCancel")),
                        {QStringLiteral("Convert"), QStringLiteral("newsletterConvert"), true,
                         DialogButton::Kind::Filled}};
        co_return co_await askStaff(self, container, std::move(form));
    };
    // Uses the destructive button style, unlike the other two questions, because agreeing throws
    // the draft away.
    ports.confirmReset = [self, &container]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        AdminDialogForm form{
            .title = QStringLiteral("Start a new dispatch?"),
            .message =
                QStringLiteral("Clear this draft. Check send history first if its delivery was uncertain.")};
        form.buttons = {cancelButton(QStringLiteral("newsletterResetCancel")),
                        {QStringLiteral("Clear draft"), QStringLiteral("newsletterResetClear"), true,
                         DialogButton::Kind::Destructive}};
        co_return co_await askStaff(self, container, std::move(form));
    };
    // nullopt stands for "no day chosen" and is also the answer once the composer is gone. The
    // three dates are the earliest day, the preselected day and the latest day, in that order.
    ports.pickDay = [self](QDate first, QDate initial, QDate last) -> QCoro::Task<std::optional<QDate>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await showDatePickerDialog(self, first, initial, last);
    };
    ports.pickTime = [self](QTime initial) -> QCoro::Task<std::optional<QTime>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await showTimePickerDialog(self, initial);
    };
    // The fallback is an empty pointer, so the controller can be handed a null fileDialogs.
    ports.fileDialogs = readOr(container, fileDialogsProvider, std::shared_ptr<FileDialogs>());
    // All ports must be filled in before this line, since they are moved into the controller. The
    // controller must in turn exist before the handlers below can run and before the closing
    // sync(), which dereferences it. As a child of the composer it is deleted along with it.
    m_controller = new NewsletterComposerController(container, adminClock(container), std::move(ports), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("newsletterScroll"));
    outer->addWidget(scroll.scroll, 1);
    QWidget* page = scroll.scroll->widget();
    QVBoxLayout* column = scroll.column;

    // 1. The mailing list.
    m_statsLoading = busyBar(page, QStringLiteral("newsletterStatsLoading"), QStringLiteral("Loading"));
    column->addWidget(m_statsLoading);
    m_stats = plainLabel(QString(), page, QStringLiteral("newsletterStats"), QStringLiteral("muted"));
    column->addWidget(m_stats);
    // fireImmediately calls syncStats() during this statement, so m_statsLoading and m_stats have
    // to be created above it. Later changes of the provider arrive through the same callback.
    container.listen(this, adminNewsletterStatsProvider, [this](const auto&, const auto&) { syncStats(); },
                     {.fireImmediately = true});

    // 2. Subject and preview text.
    column->addWidget(fieldLabel(QStringLiteral("Subject"), page));
    m_subject = composerInput(QStringLiteral("newsletter-subject"), QStringLiteral("Subject"), page);
    column->addWidget(m_subject);
    column->addWidget(fieldLabel(QStringLiteral("Preview text (optional)"), page));
    m_preheader = composerInput(QStringLiteral("newsletter-preheader"),
                                QStringLiteral("Preview text (optional)"), page);
    column->addWidget(m_preheader);

    // 3. The HTML switch, 4. the content.
    auto* htmlRow = new QHBoxLayout;
    m_html = new ToggleSwitch(QStringLiteral("Edit HTML source"), page);
    m_html->setObjectName(QStringLiteral("newsletterHtmlMode"));
    htmlRow->addWidget(m_html);
    htmlRow->addWidget(new QLabel(QStringLiteral("Edit HTML source"), page));
    htmlRow->addStretch(1);
    column->addLayout(htmlRow);
    m_contentLabel = fieldLabel(QStringLiteral("Content"), page);
    column->addWidget(m_contentLabel);
    m_content = new QPlainTextEdit(page);
    m_content->setObjectName(QStringLiteral("newsletter-content"));
    m_content->setAccessibleName(QStringLiteral("Content"));
    // Tab moves on to the next field instead of typing a tab character, so the form can be walked
    // through by keyboard.
    m_content->setTabChangesFocus(true);
    // The editor's height is bounded in text lines, from 6 to 16, plus 16 pixels. With a line
    // spacing of 17 that gives 118 to 288 pixels, after which the text scrolls inside the editor.
    const int line = QFontMetrics(m_content->font()).lineSpacing();
    m_content->setMinimumHeight(6 * line + 16);
    m_content->setMaximumHeight(16 * line + 16);
    column->addWidget(m_content);
    m_contentNote = mutedNote(QString(), page, QStringLiteral("newsletterContentNote"));
    column->addWidget(m_contentNote);

    // 5. Images.
    m_imagesToggle = new QToolButton(page);
    m_imagesToggle->setObjectName(QStringLiteral("newsletterImagesToggle"));
    m_imagesToggle->setText(QStringLiteral("Images"));
    m_imagesToggle->setAccessibleName(QStringLiteral("Images"));
    m_imagesToggle->setCheckable(true);
    m_imagesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_imagesToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_imagesToggle);
    m_imagesSection = new QWidget(page);
    m_imagesSection->setObjectName(QStringLiteral("newsletterImages"));
    auto* images = new QVBoxLayout(m_imagesSection);
    images->setContentsMargins(0, 0, 0, 0);
    images->setSpacing(theme::spacing::sm);
    m_choose = composerButton(QStringLiteral("Choose image"), QStringLiteral("newsletterChooseImage"),
                              QStringLiteral("outlined"), m_imagesSection);
    m_choose->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::Text), 18));
    // Dropped files are limited to one image with the shared admin extensions and size limit, and
    // the zone is given its own question to ask before the upload.
    DesktopDropZoneOptions drop;
    drop.hint = QStringLiteral("Drop newsletter images here");
    drop.confirmMessage = QStringLiteral("Upload this image for your newsletter?");
    drop.confirmLabel = QStringLiteral("Use image");
    drop.extensions = kAdminImageExtensions;
    drop.maxFiles = 1;
    drop.maxBytes = kAdminImageMaxBytes;
    // Only the first file is used, in line with maxFiles above, and an empty list does nothing.
    // The bytes are moved rather than copied into upload(), and the composer is checked first
    // because it may have been closed in the meantime.
    drop.onFiles = [self](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
        if (self && !files.empty())
            co_await self->m_controller->upload(std::move(files.front().bytes));
    };
    // The zone is built around the "Choose image" button, so only the zone is added to the layout
    // and not the button itself.
    m_drop = new DesktopDropZone(m_choose, std::move(drop), m_imagesSection);
    m_drop->setObjectName(QStringLiteral("newsletterImageDrop"));
    images->addWidget(m_drop);
    images->addWidget(fieldLabel(QStringLiteral("Image URL (HTTPS)"), m_imagesSection));
    m_imageUrl = composerInput(QStringLiteral("newsletter-image-url"), QStringLiteral("Image URL (HTTPS)"),
                               m_imagesSection);
    images->addWidget(m_imageUrl);
    images->addWidget(fieldLabel(QStringLiteral("Image description (optional)"), m_imagesSection));
    m_imageAlt = composerInput(QStringLiteral("newsletter-image-alt"),
                               QStringLiteral("Image description (optional)"), m_imagesSection);
    images->addWidget(m_imageAlt);
    m_addUrl = composerButton(QStringLiteral("Add image URL"), QStringLiteral("newsletterAddImageUrl"),
                              QStringLiteral("outlined"), m_imagesSection);
    images->addWidget(m_addUrl, 0, Qt::AlignLeft);
    // The image rows have a layout of their own, so syncImages() can clear and rebuild them
    // without touching the inputs above.
    m_imageRows = new QVBoxLayout;
    m_imageRows->setSpacing(theme::spacing::xs);
    images->addLayout(m_imageRows);
    // toggled fires only on a change, so the closed state is set by hand here to match the
    // unchecked button and its right-pointing arrow.
    m_imagesSection->hide();
    column->addWidget(m_imagesSection);
    connect(m_imagesToggle, &QToolButton::toggled, this, [this](bool open) {
        m_imagesSection->setVisible(open);
        m_imagesToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });

    // 6. AI.
    column->addWidget(fieldLabel(QStringLiteral("AI prompt (optional)"), page));
    m_prompt =
        composerInput(QStringLiteral("newsletter-prompt"), QStringLiteral("AI prompt (optional)"), page);
    column->addWidget(m_prompt);
    column->addWidget(
        mutedNote(QStringLiteral("AI adds to your draft. Use a product description to find an image."), page,
                  QStringLiteral("newsletterPromptNote")));
    auto* aiRow = new QHBoxLayout;
    aiRow->setSpacing(theme::spacing::sm);
    // The third value is the mode passed to ai(). An empty mode marks the one button that calls
    // findImage() instead. The tuples live in a temporary vector that is gone after the loop, so
    // the click handler has to capture mode by value.
    for (const auto& [label, key, mode] : std::vector<std::tuple<QString, QString, QString>>{
             {QStringLiteral("Topics"), QStringLiteral("newsletterTopics"), QStringLiteral("topics")},
             {QStringLiteral("Draft"), QStringLiteral("newsletterDraft"), QStringLiteral("draft")},
             {QStringLiteral("News"), QStringLiteral("newsletterNews"), QStringLiteral("news")},
             {QStringLiteral("Find image"), QStringLiteral("newsletterFindImage"), QString()}}) {
        QPushButton* button = composerButton(label, key, QStringLiteral("outlined"), page);
        connect(button, &QPushButton::clicked, this, [this, mode] {
            start(mode.isEmpty() ? m_controller->findImage() : m_controller->ai(mode),
                  QStringLiteral("newsletter ai"));
        });
        aiRow->addWidget(button);
        // Kept in a list because sync() enables and disables these buttons together.
        m_aiButtons.push_back(button);
    }
    aiRow->addStretch(1);
    column->addLayout(aiRow);

    // 7. Audience, 8. schedule, 9. its note.
    column->addWidget(fieldLabel(QStringLiteral("Audience"), page));
    m_audience = new QComboBox(page);
    m_audience->setObjectName(QStringLiteral("newsletterAudience"));
    m_audience->setAccessibleName(QStringLiteral("Audience"));
    // The label is what staff see, while the value is stored as item data. The activated handler
    // and sync() both work with that value, so labels can be reworded freely.
    for (const NewsletterAudience& audience : newsletterAudiences())
        m_audience->addItem(audience.label, audience.value);
    column->addWidget(m_audience, 0, Qt::AlignLeft);
    m_audienceHelp = mutedNote(QString(), page, QStringLiteral("newsletterAudienceHelp"));
    column->addWidget(m_audienceHelp);
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(theme::spacing::sm);
    // Created without text; sync() fills in the controller's schedule label, at the latest at the
    // end of this constructor.
    m_schedule =
        composerButton(QString(), QStringLiteral("newsletterSchedule"), QStringLiteral("outlined"), page);
    m_sendNow = composerButton(QStringLiteral("Send now instead"), QStringLiteral("newsletterSendNow"),
                               QStringLiteral("text"), page);
    scheduleRow->addWidget(m_schedule);
    scheduleRow->addWidget(m_sendNow);
    scheduleRow->addStretch(1);
    column->addLayout(scheduleRow);
    m_scheduleNote =
        mutedNote(QStringLiteral("Scheduled announcements send email only; no text pointer is scheduled."),
                  page, QStringLiteral("newsletterScheduleNote"));
    column->addWidget(m_scheduleNote);

    // 10. Busy, 11. status, 12. actions.
    m_busy = busyBar(page, QStringLiteral("newsletterBusy"), QStringLiteral("Working"));
    column->addWidget(m_busy);
    m_status = plainLabel(QString(), page, QStringLiteral("newsletterStatus"));
    // Makes the status text selectable by mouse and keyboard, so a message can be copied.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_status);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(theme::spacing::sm);
    m_preview = composerButton(QStringLiteral("Preview"), QStringLiteral("newsletterPreview"),
                               QStringLiteral("outlined"), page);
    m_test = composerButton(QStringLiteral("Test"), QStringLiteral("newsletterTest"),
                            QStringLiteral("outlined"), page);
    m_send = composerButton(QStringLiteral("Send"), QStringLiteral("newsletterSend"), {}, page);
    m_history = composerButton(QStringLiteral("Send history"), QStringLiteral("newsletterHistory"),
                               QStringLiteral("text"), page);
    m_startNew = composerButton(QStringLiteral("Start new dispatch"), QStringLiteral("newsletterStartNew"),
                                QStringLiteral("outlined"), page);
    for (QPushButton* b : {m_preview, m_test, m_send, m_history, m_startNew})
        actions->addWidget(b);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);

    // Input flows into the controller; the controller's state flows back in sync().
    connect(m_subject, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_controller->setSubject(t); });
    connect(m_preheader, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_controller->setPreheader(t); });
    connect(m_prompt, &QLineEdit::textEdited, this, [this](const QString& t) { m_controller->setPrompt(t); });
    connect(m_imageUrl, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_controller->setImageUrl(t); });
    connect(m_imageAlt, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_controller->setImageAlt(t); });
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires when sync() calls
    // setPlainText(). The comparison stops that echo, since the text then already equals the
    // controller's content.
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] {
        if (m_content->toPlainText() != m_controller->content())
            m_controller->setContent(m_content->toPlainText());
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so sync() can set the switch to the
    // controller's mode without starting another conversion.
    connect(m_html, &QAbstractButton::clicked, this,
            [this](bool on) { start(m_controller->toggleHtml(on), QStringLiteral("newsletter html")); });
    connect(m_choose, &QPushButton::clicked, this,
            [this] { start(m_controller->pick(), QStringLiteral("newsletter pick")); });
    connect(m_addUrl, &QPushButton::clicked, this,
            [this] { start(m_controller->addImageUrl(), QStringLiteral("newsletter image")); });
    // activated reports the user's choice only. setCurrentIndex() in sync() does not emit it, so
    // no loop arises.
    connect(m_audience, &QComboBox::activated, this,
            [this](int index) { m_controller->setAudience(m_audience->itemData(index).toString()); });
    connect(m_schedule, &QPushButton::clicked, this,
            [this] { start(m_controller->schedule(), QStringLiteral("newsletter schedule")); });
    connect(m_sendNow, &QPushButton::clicked, this, [this] { m_controller->clearSchedule(); });
    // If a child of this window holds the focus, clearFocus() delivers its focus-out event at
    // once, so the field has dealt with it before send() starts. focusWidget() may be null, hence
    // the check. The "Send" handler below follows the same order.
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        start(m_controller->send(QStringLiteral("test")), QStringLiteral("newsletter test"));
    });
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        start(m_controller->send(QStringLiteral("send")), QStringLiteral("newsletter send"));
    });
    connect(m_preview, &QPushButton::clicked, this, [this] {
        // The content is gathered from the controller at the moment of the click, not from the
        // widgets. The operational flag is derived from the chosen audience, and host() reduces
        // the site URL to its domain, without scheme, port or path.
        NewsletterPreviewContent content{.subject = m_controller->subject(),
                                         .preheader = m_controller->preheader(),
                                         .bodyHtml = m_controller->bodyHtml(),
                                         .operational = m_controller->audience() == kNewsletterOperational,
                                         .siteDomain = QUrl(AppConfig::current().siteUrl).host()};
        start(showNewsletterPreview(this, m_container, std::move(content)),
              QStringLiteral("newsletter preview"));
    });
    connect(m_history, &QPushButton::clicked, this, [this] {
        // Exceptions must not leave a Qt slot, so a standard exception from reading the router or
        // pushing the route ends here and the click has no further effect.
        try {
            (void)m_container.read(routerProvider)->push(kHistoryRoute);
        } catch (const std::exception&) {
        }
    });
    connect(m_startNew, &QPushButton::clicked, this,
            [this] { start(m_controller->reset(), QStringLiteral("newsletter reset")); });
    // Connected before the first sync(), which has to come last in the constructor because it
    // touches nearly all the widgets created above. The direct call is needed to show the initial
    // state without waiting for a change.
    connect(m_controller, &NewsletterComposerController::changed, this, [this] { sync(); });
    sync();
}

// The task is not awaited, so the click handler returns while the work is still under way. Callers
// get no result; what they see comes through the controller's state and sync(). The area is a
// short name for the task, passed along to runDetached().
void NativeNewsletterComposer::start(QCoro::Task<void> task, const QString& area) {
    runDetached(std::move(task), area);
}

void NativeNewsletterComposer::syncStats() {
    const auto state = m_container.read(adminNewsletterStatsProvider);
    // Loading means that there is neither a value nor an error yet. In that case the bar replaces
    // the label; once either arrives, the label replaces the bar.
    const bool loading = !state.hasValue() && !state.hasError();
    m_statsLoading->setVisible(loading);
    m_stats->setVisible(!loading);
    // The second test covers a state that carries an error without being one itself, with no
    // earlier counts to fall back on. If counts exist in such a state, they stay on show: 120 and
    // 150 read "Mailing list: 120 active · 150 total".
    if (state.isError() || (!state.hasValue() && state.hasError()))
        m_stats->setText(QStringLiteral("Mailing-list count unavailable."));
    else if (const auto* counts = state.valueOrNull())
        m_stats->setText(
            QStringLiteral("Mailing list: %1 active \u00b7 %2 total").arg(counts->first).arg(counts->second));
}

// Writes the controller's whole state into the widgets and can be run any number of times. It must
// not call the controller's setters, as their change signal leads back here.
void NativeNewsletterComposer::sync() {
    NewsletterComposerController& c = *m_controller;
    // setText() moves the cursor to the end and drops the selection, so it is skipped while the
    // texts agree. Otherwise typing in the middle of a line would throw the cursor to its end
    // after each key.
    const auto setLine = [](QLineEdit* input, const QString& text) {
        if (input->text() != text)
            input->setText(text);
    };
    setLine(m_subject, c.subject());
    setLine(m_preheader, c.preheader());
    setLine(m_prompt, c.prompt());
    setLine(m_imageUrl, c.imageUrl());
    setLine(m_imageAlt, c.imageAlt());
    // The same guard matters more here: setPlainText() also clears the undo history and would do
    // so on each change anywhere in the form.
    if (m_content->toPlainText() != c.content())
        m_content->setPlainText(c.content());
    m_html->setChecked(c.htmlMode());
    m_contentLabel->setText(c.htmlMode() ? QStringLiteral("HTML source") : QStringLiteral("Content"));
    m_content->setAccessibleName(m_contentLabel->text());
    m_contentNote->setText(c.htmlMode() ? QStringLiteral("Use the preview to review your HTML.")
                                        : QStringLiteral("Paragraphs and line breaks are preserved."));
    // Editing gates the inputs as well as "Test" and "Send". Preview and "Start new dispatch" are
    // left out because they follow busy() further down, and the send history button stays enabled
    // throughout.
    const bool editing = c.editing();
    for (QWidget* w : std::initializer_list<QWidget*>{m_subject, m_preheader, m_html, m_content, m_choose,
                                                      m_imageUrl, m_imageAlt, m_addUrl, m_prompt, m_audience,
                                                      m_schedule, m_sendNow, m_test, m_send})
        w->setEnabled(editing);
    for (QPushButton* b : m_aiButtons)
        b->setEnabled(editing);
    m_drop->setDropEnabled(editing);
    // findData() gives -1 for a value that is not in the list, and setCurrentIndex(-1) then shows
    // no selection.
    const int audience = m_audience->findData(c.audience());
    if (m_audience->currentIndex() != audience)
        m_audience->setCurrentIndex(audience);
    m_audienceHelp->setText(newsletterAudience(c.audience()).help);
    // An operational dispatch cannot be scheduled from this form: both schedule buttons are hidden
    // for it. "Send now instead" additionally needs a time that has been set, since it does
    // nothing but clear it.
    const bool operational = c.audience() == kNewsletterOperational;
    m_schedule->setVisible(!operational);
    m_schedule->setText(c.scheduleLabel());
    m_sendNow->setVisible(!operational && c.scheduled().has_value());
    // The note about e-mail only applies to the "users" audience, and just while a time is set.
    m_scheduleNote->setVisible(c.scheduled().has_value() && c.audience() == u"users");
    m_busy->setVisible(c.busy());
    m_status->setVisible(c.status().has_value());
    m_status->setText(c.status().value_or(QString()));
    // Depends on busy() alone, so a draft whose fields are disabled can still be previewed.
    m_preview->setEnabled(!c.busy());
    // One button serves both cases. Its click passes "send" either way, so the controller tells
    // them apart by the scheduled time; here only the wording changes, and the accessible name
    // with it.
    m_send->setText(c.scheduled() ? QStringLiteral("Schedule dispatch") : QStringLiteral("Send"));
    m_send->setAccessibleName(m_send->text());
    // Offered only while the controller reports the draft as locked, and held back until running
    // work has ended.
    m_startNew->setVisible(c.locked());
    m_startNew->setEnabled(!c.busy());
    syncImages();
}

void NativeNewsletterComposer::syncImages() {
    const std::vector<NewsletterImage>& images = m_controller->images();
    const bool editing = m_controller->editing();
    // Rows are rebuilt only if the list or the editing flag differs from what was last drawn,
    // because sync() also runs for changes that have nothing to do with images. Despite its name,
    // m_imagesShown holds the editing flag of the last build, not whether the section is open.
    if (images != m_shownImages || editing != m_imagesShown) {
        adminClearLayout(*m_imageRows);
        int n = 1;
        for (const NewsletterImage& image : images) {
            auto* row = new QWidget(m_imagesSection);
            row->setObjectName(QStringLiteral("newsletterImage%1").arg(n));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            // An image without a description is named by its position, such as "Image 2".
            texts->addWidget(plainLabel(image.alt.isEmpty() ? QStringLiteral("Image %1").arg(n) : image.alt,
                                        row, QStringLiteral("newsletterImageName")));
            auto* url = new QLabel(row);
            url->setObjectName(QStringLiteral("newsletterImageUrl"));
            // Plain text keeps QLabel from reading markup characters in the URL as rich text.
            url->setTextFormat(Qt::PlainText);
            // The URL is cut to 560 pixels with an ellipsis at the end, so a long one cannot widen
            // the form. The tooltip carries it in full.
            url->setText(QFontMetrics(url->font()).elidedText(image.url, Qt::ElideRight, 560));
            url->setToolTip(image.url);
            theme::setVariant(*url, QStringLiteral("muted"));
            texts->addWidget(url);
            line->addLayout(texts, 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("newsletterRemoveImage%1").arg(n));
            remove->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::Text), 18));
            remove->setToolTip(QStringLiteral("Remove image %1").arg(n));
            remove->setAccessibleName(QStringLiteral("Remove image %1").arg(n));
            remove->setEnabled(editing);
            // Names and labels count from 1 but removeImage() takes a position from 0, so the
            // button for image 3 passes 2. The index is captured by value and fits the list as
            // drawn; a changed list leads to new rows with new indexes.
            const std::size_t index = static_cast<std::size_t>(n - 1);
            connect(remove, &QToolButton::clicked, this, [this, index] { m_controller->removeImage(index); });
            line->addWidget(remove);
            m_imageRows->addWidget(row);
            ++n;
        }
        // Records what the rows now show, for the comparison at the next call. Without it each
        // sync() would rebuild them.
        m_shownImages = images;
        m_imagesShown = editing;
    }
}

} // namespace dadav
