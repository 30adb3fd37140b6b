// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/ui/admin_creators_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_json.h"
#include "features/admin/business/admin_creators.h"
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_report.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Lets staff choose and order the default creator channels and read how their videos are watched.
// The view's controls call the AdminCreators model, and the model answers through signals:
// `changed` redraws the control states, while a changed path replaces just the section that shows
// it. Each section is an AdminData that gets its path at construction and passes the answer to a
// build function here. Buttons that change channels are tracked, so one render can disable them
// all while the model is busy.
constexpr int kChannelInputCap = 300;

// A coroutine that outlives the call, so the title is taken by value and the view through a
// QPointer. The container is a plain pointer and has to outlive the dialog.
QCoro::Task<bool> askUnsetDefault(QPointer<QWidget> context, ProviderContainer* container, QString title) {
    if (!context)
        co_return false;
    AdminFormBuilder form = adminDialogForm(
        {.title = std::move(title),
         .message = creators_text::kUnsetMessage,
         .buttons = {{QStringLiteral("Cancel"), QStringLiteral("creatorsUnsetCancel"), false},
                     {QStringLiteral("Remove default"), QStringLiteral("creatorsUnsetConfirm"), true,
                      DialogButton::Kind::Destructive}}});
    const ModalResult answer = co_await showNativeAdminDialog(std::move(form), context, *container);
    // The view may have been destroyed while the dialog was open. The pointer is checked again
    // after the wait, and a view that is gone counts as a "no".
    co_return context&& adminConfirmed(answer);
}

QLabel* creatorsLine(const QString& text, QWidget* parent, const QString& key = {}, bool muted = false) {
    QLabel* label = plainLabel(text, parent, key, muted ? QStringLiteral("muted") : QString());
    return label;
}

// Selection works by mouse and by keyboard, so the text can be copied without a pointer.
QLabel* creatorsSelectable(const QString& text, QWidget* parent, const QString& key = {},
                           bool muted = false) {
    QLabel* label = creatorsLine(text, parent, key, muted);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* creatorsTitle(const QString& text, QWidget* parent, const QString& key) {
    QLabel* label = plainLabel(text, parent, key);
    label->setFont(theme::uiFont(16, QFont::DemiBold));
    return label;
}

// The face is a bare arrow glyph, so the tip doubles as the accessible name; without it a screen
// reader would have no channel or direction to announce.
QPushButton* creatorsArrow(const QString& glyph, const QString& tip, const QString& key, QWidget* parent) {
    QPushButton* button = keyedButton(glyph, key, QStringLiteral("outlined"), parent);
    button->setFont(theme::monoFont(15, QFont::Bold));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoDefault(false);
    return button;
}

// Hands the layout back through `column`. That layout is installed on the inner body, so callers
// get the right parent for their labels and buttons from `column->parentWidget()`.
GlassPanel* creatorsPanel(QWidget* parent, const QString& key, QVBoxLayout*& column) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(key);
    auto* body = new QWidget(panel);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    panel->setChild(body);
    return panel;
}

} // namespace

AdminCreatorsScreen::AdminCreatorsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AdminCreatorsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The factory holds the container by reference and may run after this constructor has
    // returned, so the container must outlive the page.
    column->addWidget(new AdminPage(
        container, QStringLiteral("Dir Ozeda \u00b7 Creators"),
        [&container](QWidget* parent) -> QWidget* { return new AdminCreatorsView(container, parent); },
        this));
}

AdminCreatorsView::AdminCreatorsView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("creatorsView"));
    ProviderContainer* const c = &container;
    const QPointer<QWidget> self(this);
    // The model is a child of the view and goes away with it. Its question callback captures the
    // guarded pointer rather than `this`, because the question may still be pending when the view
    // is destroyed.
    m_creators = new AdminCreators(
        container, [self, c](QString title) { return askUnsetDefault(self, c, std::move(title)); }, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const CentredScroll scroll = centredScrollColumn(
        kAdminListMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::md, theme::spacing::xxl, theme::spacing::xxl), this);
    scroll.scroll->setObjectName(QStringLiteral("creatorsScroll"));
    outer->addWidget(scroll.scroll, 1);
    // The controls and messages are parented to the scrolled widget, not to the view, so they move
    // with the content.
    QWidget* page = scroll.scroll->widget();

    scroll.column->addWidget(creatorsLine(QStringLiteral("Choose the channels members start with and their "
                                                         "order. The first six default chips stay expanded."),
                                          page, QStringLiteral("creatorsIntro"), true));
    m_input = new QLineEdit(page);
    m_input->setObjectName(QStringLiteral("creatorsInput"));
    m_input->setPlaceholderText(QStringLiteral("YouTube channel link or @handle"));
    m_input->setAccessibleName(QStringLiteral("YouTube channel link or @handle"));
    // Longer typed or pasted text is cut at 300 characters by the field itself, before the model
    // sees it.
    m_input->setMaxLength(kChannelInputCap);
    scroll.column->addWidget(m_input);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(theme::spacing::sm);
    m_add = keyedButton(QStringLiteral("Add channel"), QStringLiteral("creatorsAdd"), {}, page);
    m_add->setAutoDefault(false);
    m_refresh = keyedButton(QStringLiteral("Refresh"), QStringLiteral("creatorsRefresh"),
                            QStringLiteral("outlined"), page);
    m_refresh->setAutoDefault(false);
    controls->addWidget(m_add);
    controls->addWidget(m_refresh);
    controls->addStretch(1);
    scroll.column->addLayout(controls);

    m_error = plainLabel({}, page, QStringLiteral("creatorsError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kAdminAlertRed).name()));
    m_error->hide();
    scroll.column->addWidget(m_error);
    m_notice = plainLabel({}, page, QStringLiteral("creatorsNotice"));
    m_notice->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Accent).name()));
    m_notice->hide();
    scroll.column->addWidget(m_notice);

    // Each section has a host layout of its own, so a replacement lands in the same place. Added
    // straight to the scroll column, rebuilt channels would end up below the engagement section.
    m_channelsHost = new QVBoxLayout;
    m_channelsHost->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_channelsHost);
    scroll.column->addSpacing(theme::spacing::lg);
    scroll.column->addWidget(new SectionLabel(QStringLiteral("Video engagement"), page));
    m_engagementHost = new QVBoxLayout;
    m_engagementHost->setContentsMargins(0, 0, 0, 0);
    scroll.column->addLayout(m_engagementHost);
    scroll.column->addStretch(1);

    // Return in the field gets here even when the Add button is disabled, so the model is asked
    // again before the task starts.
    const auto add = [this] {
        if (m_creators->canAdd())
            runDetached(m_creators->add(), QStringLiteral("creator channel add"));
    };
    // The model has to hold the new text before render, since `canAdd()` decides whether Add is
    // enabled.
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_creators->setInput(text);
        render();
    });
    connect(m_input, &QLineEdit::returnPressed, this, add);
    connect(m_add, &QPushButton::clicked, this, add);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_creators->refresh(); });
    connect(m_creators, &AdminCreators::changed, this, [this] { render(); });
    // Clearing a filled field fires `textChanged`, so the model's input and the Add button follow
    // through the handler above.
    connect(m_creators, &AdminCreators::inputCleared, m_input, &QLineEdit::clear);
    connect(m_creators, &AdminCreators::channelsPathChanged, this, [this] { showChannels(); });
    connect(m_creators, &AdminCreators::metricsPathChanged, this, [this] { showEngagement(); });
    // The signals report later changes only, so the first load of both sections and the first
    // control states are set by hand.
    showChannels();
    showEngagement();
    render();
}

// Takes every control state from the model and keeps none of its own, so it can run at any time
// and as often as needed.
void AdminCreatorsView::render() {
    const bool busy = m_creators->busy();
    m_input->setEnabled(!busy);
    m_add->setEnabled(m_creators->canAdd());
    m_refresh->setEnabled(!busy);
    m_error->setText(m_creators->error().value_or(QString()));
    m_error->setVisible(m_creators->error().has_value());
    m_notice->setText(m_creators->notice().value_or(QString()));
    m_notice->setVisible(m_creators->notice().has_value());
    // Replaced sections leave entries whose button is null. They have to go before the loop, which
    // dereferences every entry left.
    std::erase_if(m_changeControls, [](const auto& control) { return !control.first; });
    for (const auto& [button, allowed] : m_changeControls)
        button->setEnabled(allowed && !busy);
}

// Sets the state at once as well as recording it, because a list built during a running change
// would otherwise offer live buttons until the next render. `allowed` is fixed here, and a new
// answer brings new buttons with new values.
void AdminCreatorsView::track(QAbstractButton* button, bool allowed) {
    button->setEnabled(allowed && !m_creators->busy());
    m_changeControls.emplace_back(button, allowed);
}

void AdminCreatorsView::showChannels() {
    // The old section may hold the pager or button whose click led here, so deleting it directly
    // could destroy a sender still in its handler. It is hidden now and deleted later from the
    // event loop.
    if (m_channels) {
        m_channels->hide();
        m_channels->deleteLater();
    }
    // The path is read once, here, so showing another page means building a new AdminData rather
    // than updating the old one.
    auto* data = new AdminData(
        m_container, m_creators->state().channelsPath(), QStringLiteral("Creator channels"),
        [this](const Json& answer, QWidget* parent) { return buildChannels(answer, parent); }, this);
    data->setObjectName(QStringLiteral("creatorsChannels"));
    m_channels = data;
    m_channelsHost->addWidget(data);
}

// Kept apart from the channels, so turning a video page or opening the viewers leaves the channel
// list and its buttons in place.
void AdminCreatorsView::showEngagement() {
    if (m_engagement) {
        m_engagement->hide();
        m_engagement->deleteLater();
    }
    auto* data = new AdminData(
        m_container, m_creators->state().metricsPath(), QStringLiteral("Video engagement"),
        [this](const Json& answer, QWidget* parent) { return buildEngagement(answer, parent); }, this);
    data->setObjectName(QStringLiteral("creatorsEngagement"));
    m_engagement = data;
    m_engagementHost->addWidget(data);
}

// Runs for each answer the channel section receives. An answer without rows gives a note but still
// gets its pager, so staff on an empty later page can go back.
QWidget* AdminCreatorsView::buildChannels(const Json& answer, QWidget* parent) {
    const std::vector<Json> rows = adminList(answer, "rows");
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    if (rows.empty())
        column->addWidget(
            mutedNote(QStringLiteral("No creator channels."), box, QStringLiteral("creatorsNone")));
    for (const Json& row : rows) {
        const AdminCreatorChannel channel = adminCreatorChannel(row);
        QVBoxLayout* lines = nullptr;
        GlassPanel* panel = creatorsPanel(box, QStringLiteral("creatorChannel"), lines);
        QWidget* body = lines->parentWidget();
        lines->addWidget(creatorsTitle(channel.title, body, QStringLiteral("creatorChannelTitle")));
        lines->addWidget(
            creatorsLine(channel.handleLine, body, QStringLiteral("creatorChannelHandle"), true));
        lines->addWidget(
            creatorsLine(channel.statusLine, body, QStringLiteral("creatorChannelStatus"), true));
        auto* actions = new QHBoxLayout;
        actions->setSpacing(theme::spacing::sm);
        // Order has a meaning just among the defaults, so other channels get no arrows, only the
        // toggle.
        if (channel.isDefault) {
            QPushButton* up = creatorsArrow(QStringLiteral("\u2191"),
                                            QStringLiteral("Move ") + channel.title + QStringLiteral(" up"),
                                            QStringLiteral("creatorMoveUp"), body);
            QPushButton* down = creatorsArrow(
                QStringLiteral("\u2193"), QStringLiteral("Move ") + channel.title + QStringLiteral(" down"),
                QStringLiteral("creatorMoveDown"), body);
            track(up, channel.canMoveUp);
            track(down, true);
            // The channel is captured by value: the local one ends with this pass of the loop,
            // long before a click.
            connect(up, &QPushButton::clicked, this, [this, channel] {
                runDetached(m_creators->move(channel, true), QStringLiteral("creator reorder"));
            });
            connect(down, &QPushButton::clicked, this, [this, channel] {
                runDetached(m_creators->move(channel, false), QStringLiteral("creator reorder"));
            });
            actions->addWidget(up);
            actions->addWidget(down);
        }
        QPushButton* toggle =
            keyedButton(channel.isDefault ? QStringLiteral("Default off") : QStringLiteral("Default on"),
                        QStringLiteral("creatorDefaultToggle"),
                        channel.isDefault ? QStringLiteral("outlined") : QString(), body);
        toggle->setAutoDefault(false);
        track(toggle, true);
        connect(toggle, &QPushButton::clicked, this, [this, channel] {
            // Asks for the opposite of the state the row was built with, so a channel shown as
            // default is sent with false.
            runDetached(m_creators->setDefault(channel, !channel.isDefault),
                        QStringLiteral("creator default"));
        });
        actions->addWidget(toggle);
        actions->addStretch(1);
        lines->addSpacing(theme::spacing::xs);
        lines->addLayout(actions);
        column->addWidget(panel);
    }
    auto* pager = new AdminPager(
        adminMap(answer), [this](std::int64_t page) { m_creators->setChannelPage(page); }, box);
    pager->setObjectName(QStringLiteral("creatorsChannelPager"));
    column->addWidget(pager);
    return box;
}

QWidget* AdminCreatorsView::buildEngagement(const Json& answer, QWidget* parent) {
    // The answer is read together with the model's present state, since the viewers part depends
    // on what staff have selected and not on the answer alone.
    const AdminCreatorsEngagement report = adminCreatorsEngagement(answer, m_creators->state());
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    column->addWidget(adminFacts(report.facts, box));
    column->addWidget(creatorsLine(report.trackingLine, box, QStringLiteral("creatorsTracking"), true));
    if (report.videos.empty())
        column->addWidget(
            mutedNote(QStringLiteral("No video activity yet."), box, QStringLiteral("creatorsNoVideos")));
    for (const AdminCreatorVideo& video : report.videos) {
        QVBoxLayout* lines = nullptr;
        GlassPanel* panel = creatorsPanel(box, QStringLiteral("creatorVideo"), lines);
        QWidget* body = lines->parentWidget();
        lines->addWidget(creatorsTitle(video.title, body, QStringLiteral("creatorVideoTitle")));
        // A video without a channel name gets no line at all, which avoids an empty gap in the
        // panel.
        if (!video.channel.isEmpty())
            lines->addWidget(creatorsLine(video.channel, body, QStringLiteral("creatorVideoChannel"), true));
        lines->addWidget(creatorsLine(video.figures, body, QStringLiteral("creatorVideoFigures")));
        lines->addWidget(creatorsLine(video.lastOpen, body, QStringLiteral("creatorVideoLastOpen"), true));
        QPushButton* viewers =
            keyedButton(QStringLiteral("View viewers"), QStringLiteral("creatorViewViewers"),
                        QStringLiteral("text"), body);
        viewers->setAutoDefault(false);
        // `video` refers into the local report, which is gone once this function returns, so the
        // click handler keeps its own copy of the id.
        const QString id = video.id;
        connect(viewers, &QPushButton::clicked, this, [this, id] { m_creators->selectVideo(id); });
        lines->addWidget(viewers, 0, Qt::AlignLeft);
        column->addWidget(panel);
    }
    auto* videosPager = new AdminPager(
        report.videosPage, [this](std::int64_t page) { m_creators->setTrafficPage(page); }, box);
    videosPager->setObjectName(QStringLiteral("creatorsTrafficPager"));
    column->addWidget(videosPager);
    // The viewers part belongs to an opened video. Without one the section ends after the video
    // pager.
    if (!report.hasViewers)
        return box;

    column->addSpacing(theme::spacing::md);
    auto* heading = new QHBoxLayout;
    heading->addWidget(creatorsTitle(report.viewersTitle, box, QStringLiteral("creatorsViewersTitle")), 1);
    QPushButton* close = keyedButton(QStringLiteral("Close viewers"), QStringLiteral("creatorsCloseViewers"),
                                     QStringLiteral("outlined"), box);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { m_creators->closeViewers(); });
    heading->addWidget(close);
    column->addLayout(heading);
    // Differs from the early return above: here the viewers part is open but its list is empty, so
    // the heading and Close button stay.
    if (report.viewers.empty())
        column->addWidget(mutedNote(QStringLiteral("No viewers recorded for this video."), box,
                                    QStringLiteral("creatorsNoViewers")));
    // A viewer arrives as a list of text lines; three entries, for example, become one label of
    // three lines.
    for (const QStringList& viewer : report.viewers) {
        QVBoxLayout* lines = nullptr;
        GlassPanel* panel = creatorsPanel(box, QStringLiteral("creatorViewer"), lines);
        QWidget* body = lines->parentWidget();
        // One selectable block, so that staff can copy a viewer's figures whole.
        QLabel* block = creatorsSelectable(viewer.join(u'\n'), body, QStringLiteral("creatorViewerLines"));
        lines->addWidget(block);
        column->addWidget(panel);
    }
    // Viewers page separately from the videos: this pager sets the viewer page and the one above
    // sets the traffic page, so neither callback touches the other's position.
    auto* viewersPager = new AdminPager(
        report.viewersPage, [this](std::int64_t page) { m_creators->setViewerPage(page); }, box);
    viewersPager->setObjectName(QStringLiteral("creatorsViewerPager"));
    column->addWidget(viewersPager);
    return box;
}

} // namespace dadav
