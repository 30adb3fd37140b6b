// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/ui/settings_screen.h"

#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/errors/errors.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/feature_routes.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/background/ui/desktop_updates_tile.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/creators/creators_providers.h"
#include "features/messages/message_dadav.h"
#include "features/profile/portfolio_visibility.h"
#include "features/profile/profile_providers.h"
#include "features/profile/settings_controller.h"
#include "features/profile/ui/avatar_upload.h"
#include "features/profile/ui/home_screen_setting.h"
#include "features/profile/ui/offline_access_tile.h"
#include "features/profile/ui/settings_parts.h"
#include "shared/accessible_buttons.h"
#include "shared/dadav_browser.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QComboBox>
#include <QtMath>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace dadav {

namespace {

constexpr int kSettingsMaxWidth = 760;
// Size in logical pixels, used for the avatar label and for the picture laid over it. renderAvatar
// multiplies it by the device pixel ratio and rounds up for decoding, so 64 becomes 96 at a ratio
// of 1.5 and 80 at 1.25.
constexpr int kAvatarSize = 64;

// render picks between this text and kPublicOff by the switch's unsaved value, which is why both
// open with "After saving". What is in force now is shown separately by m_savedVisibility.
const QString kPublicOn = QStringLiteral("After saving with this on, members can find your username and name "
                                         "in people search. Your bio and avatar "
                                         "are visible, and carries you choose to share can appear in the "
                                         "Rizaz Aviv. Prices and private notes stay "
                                         "private.");
const QString kPublicOff = QStringLiteral(
    "After saving with this off, your profile won\u2019t appear in people search or the Rizaz Aviv. We put "
    "privacy first, and you choose whether to be discoverable. Collection sharing is a separate choice when "
    "your profile is public.");
const QString kNewsletterNote =
    QStringLiteral("Product news & steel deep-dives. No spam, unsubscribe anytime.");
// Takes the place of the newsletter note when the account has no email address. In render it wins
// over a newsletter error as well.
const QString kNoEmail =
    QStringLiteral("Zozoviveza requires an email address. This account has no email address.");

// These values are used directly as QStackedWidget indexes, so their order must match the order in
// which the constructor adds the pages: loading 0, error 1, offline 2, full 3. Adding or moving a
// page means changing both places.
enum SettingsPage { LoadingPage, ErrorPage, OfflinePage, FullPage };

// Adds the new page to the stack itself, so the moment of the call decides the page's index in
// SettingsPage. Callers take the returned column's parentWidget() as the parent for what they put
// in it.
QVBoxLayout* scrollingColumn(QStackedWidget* pages, const QString& key) {
    CentredScroll scroll = centredScrollColumn(
        kSettingsMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxxl), pages);
    scroll.scroll->setObjectName(key);
    pages->addWidget(scroll.scroll);
    return scroll.column;
}

// The caption is a plain label that is not tied to its input, so each input below it sets its own
// accessible name too.
QLabel* settingsFieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::uiFont(13, QFont::DemiBold));
    return label;
}

} // namespace

// Every page is built before a listener is registered, and that order matters: showState and
// render use widgets such as m_youtube and m_save without null checks, and a listener with
// fireImmediately can run them at once. From then on data moves in a loop: an edit goes to the
// controller, its changed signal runs render, and render copies the state back into the widgets.
SettingsScreen::SettingsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_controller(new SettingsController(container, this)) {
    setObjectName(QStringLiteral("settings_screen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new FrostedAppBar(QStringLiteral("Settings"),
                                       FrostedAppBar::Options{.automaticallyImplyLeading = false}, this));
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);

    auto* loading = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    addCentredLoading(*loadingColumn, loading, QStringLiteral("settings_loading"));
    m_pages->addWidget(loading);

    // Stays empty until a load fails. showState then places an ErrorState in this layout.
    m_errorPage = new QWidget(m_pages);
    auto* errorColumn = new QVBoxLayout(m_errorPage);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_errorPage);

    // The offline page has an OfflineAccessTile of its own, apart from the one in the full list,
    // because a widget can have only one parent. It keeps that setting within reach when no
    // profile could be loaded.
    QVBoxLayout* offline = scrollingColumn(m_pages, QStringLiteral("settings_offline"));
    offline->addWidget(new SectionLabel(QStringLiteral("PREFERENCES"), offline->parentWidget()));
    const SettingsPanel offlinePanel =
        settingsPanel(QStringLiteral("settings_offline_panel"), offline->parentWidget());
    offlinePanel.column->addWidget(new OfflineAccessTile(container, offlinePanel.panel));
    offline->addWidget(offlinePanel.panel);
    QLabel* connect = mutedNote(QStringLiteral("Connect to manage your other profile and account settings."),
                                offline->parentWidget(), QStringLiteral("settings_offline_note"));
    connect->setAlignment(Qt::AlignCenter);
    offline->addWidget(connect);
    offline->addStretch(1);

    // The full list is built once, even if the loading or error page is what appears first. Later
    // changes only update these widgets through render.
    QVBoxLayout* full = scrollingColumn(m_pages, QStringLiteral("settings_content"));
    buildFullList(*full, full->parentWidget());

    QObject::connect(m_controller, &SettingsController::changed, this, &SettingsScreen::render);
    QObject::connect(m_controller, &SettingsController::snackBar, this, [this](const QString& text) {
        showSnackBar(this, {.text = text, .duration = std::chrono::seconds(4)});
    });
    // Fires at once because the profile may already be loaded when the screen opens, in which case
    // no change might follow to move the stack off its first page.
    container.listen(this, meProvider, [this](const auto&, const auto&) { showState(); },
                     {.fireImmediately = true});
    // No immediate call is needed here: showState reads both providers, so the profile listener
    // above already takes the current connectivity into account.
    container.listen(this, isOnlineProvider, [this](const auto&, const auto&) { showState(); });
    container.listen(this, youtubeConnectionProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    // render reads this provider itself, so the listener only has to trigger it. Without it, a
    // change made elsewhere would leave the hide switch showing the old value.
    container.listen(this, showPortfolioValueProvider, [this](const auto&, const auto&) { render(); });
    // Both loads start after the changed signal and the listeners are connected, so that what they
    // report reaches render. They run detached because a constructor cannot await them.
    runDetached(m_controller->loadNewsletter(), QStringLiteral("Load newsletter status failed"));
    runDetached(m_controller->loadCreatorAlerts(), QStringLiteral("Load creator alert preference failed"));
}

SettingsScreen::~SettingsScreen() = default;

// Collects the widgets that other features supply for a named slot and leaves it to the caller to
// add them to a layout. The navigation callback may be kept longer than this screen lives, so it
// holds a QPointer and does nothing once the screen is gone.
QList<QWidget*> SettingsScreen::fill(const QString& slot, QWidget* parent) {
    const std::shared_ptr<const ScreenSlots> fills = m_container.read(screenSlotsProvider);
    const SlotContext context{.go = [self = QPointer<SettingsScreen>(this)](const QString& location) {
        if (self)
            self->go(location);
    }};
    return fills->make(slot, context, m_container, parent);
}

// Falls back to a null router when none can be read, so the call then does nothing.
void SettingsScreen::go(const QString& location) {
    if (const std::shared_ptr<Router> router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->go(location);
}

// Has the same null fallback as go. The value that push returns is dropped because nothing here
// waits for the opened page.
void SettingsScreen::push(const QString& location) {
    if (const std::shared_ptr<Router> router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(location);
}

// Drops every trailing slash from the configured site before joining, so a base ending in "//"
// plus "/terms" still gets exactly one slash between them. The path must therefore begin with a
// slash of its own.
void SettingsScreen::openSite(const QString& path) {
    QString site = AppConfig::current().siteUrl;
    while (site.endsWith(u'/'))
        site.chop(1);
    runDetached(openDadavBrowser(this, site + path), QStringLiteral("Open web page failed"));
}

// Creates the sections from top to bottom and connects their signals. It runs once, from the
// constructor, and must finish before the first render. The connections use this screen or its
// controller as receiver, so Qt cuts them when that object is destroyed, and the lambdas can
// capture this directly.
void SettingsScreen::buildFullList(QVBoxLayout& list, QWidget* parent) {
    // Captures the list and parent by reference, so it may only be used while this method runs.
    // The key becomes the label's object name, and danger switches the caption to the error
    // colour.
    auto section = [&](const QString& caption, const QString& key, bool danger = false) {
        auto* label = danger ? new SectionLabel(caption, theme::color(theme::Role::Error), parent)
                             : new SectionLabel(caption, parent);
        label->setObjectName(key);
        list.addWidget(label);
    };

    // YouTube
    section(QStringLiteral("YOUTUBE"), QStringLiteral("settings_section_youtube"));
    const SettingsPanel youtube = settingsPanel(QStringLiteral("settings_youtube_panel"), parent);
    auto* youtubeRow = new QHBoxLayout;
    auto* youtubeTitle = new QLabel(QStringLiteral("YouTube actions"), youtube.panel);
    youtubeTitle->setFont(theme::uiFont(15, QFont::DemiBold));
    youtubeRow->addWidget(youtubeTitle, 1);
    m_youtube = new QPushButton(QStringLiteral("Connect YouTube \u2192"), youtube.panel);
    m_youtube->setObjectName(QStringLiteral("settings_youtube_button"));
    youtubeRow->addWidget(m_youtube);
    youtube.column->addLayout(youtubeRow);
    auto* verify = new QPushButton(QStringLiteral("Verify channel with a code"), youtube.panel);
    verify->setObjectName(QStringLiteral("settings_verify_channel"));
    verify->setFlat(true);
    theme::setVariant(*verify, QStringLiteral("text"));
    youtube.column->addWidget(verify, 0, Qt::AlignLeft);
    youtube.column->addWidget(mutedNote(
        QStringLiteral(
            "Connecting lets you Like and Subscribe from inside DADAV. This is optional for giveaways. "
            "Nothing happens on YouTube unless you tap it."),
        youtube.panel));
    list.addWidget(youtube.panel);
    // The member id is read at the click rather than when the page is built, so an id that arrives
    // later is still used. With no member the parameter is sent with an empty value.
    QObject::connect(m_youtube, &QPushButton::clicked, this, [this] {
        const std::optional<QString> member = m_container.read(settingsMemberProvider);
        openSite(QStringLiteral("/youtube/connect?viewer_id=") + member.value_or(QString()));
    });
    QObject::connect(verify, &QPushButton::clicked, this,
                     [this] { push(QStringLiteral("/profile/settings/verify-channel")); });

    // Profile
    section(QStringLiteral("PROFILE"), QStringLiteral("settings_section_profile"));
    const SettingsPanel profile = settingsPanel(QStringLiteral("settings_profile_panel"), parent);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->setSpacing(theme::spacing::lg);
    // The person mark is the label's own text. renderAvatar lays the picture over it as a child
    // widget of the same fixed size, so the mark shows whenever there is no picture.
    m_avatar = new QLabel(QStringLiteral("\U0001F464"), profile.panel);
    m_avatar->setObjectName(QStringLiteral("settings_avatar"));
    m_avatar->setAccessibleName(QStringLiteral("Profile photo"));
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setFont(theme::uiFont(28));
    theme::setVariant(*m_avatar, QStringLiteral("avatar"));
    avatarRow->addWidget(m_avatar);
    m_changePhoto = new QPushButton(QStringLiteral("Change photo"), profile.panel);
    m_changePhoto->setObjectName(QStringLiteral("settings_change_photo"));
    theme::setVariant(*m_changePhoto, QStringLiteral("outlined"));
    avatarRow->addWidget(m_changePhoto);
    m_useGravatar = new QPushButton(QStringLiteral("Use Gravatar"), profile.panel);
    m_useGravatar->setObjectName(QStringLiteral("settings_use_gravatar"));
    theme::setVariant(*m_useGravatar, QStringLiteral("outlined"));
    avatarRow->addWidget(m_useGravatar);
    avatarRow->addStretch(1);
    profile.column->addLayout(avatarRow);

    profile.column->addWidget(settingsFieldLabel(QStringLiteral("Handle"), profile.panel));
    m_handle = new QLineEdit(profile.panel);
    m_handle->setObjectName(QStringLiteral("settings_handle"));
    m_handle->setAccessibleName(QStringLiteral("Handle"));
    m_handle->setMaxLength(32);
    m_handle->setPlaceholderText(QStringLiteral("@"));
    profile.column->addWidget(m_handle);
    profile.column->addWidget(
        mutedNote(QStringLiteral("Lowercase letters, numbers, _ or - \u00B7 no spaces"), profile.panel));
    profile.column->addWidget(settingsFieldLabel(QStringLiteral("Display name"), profile.panel));
    m_displayName = new QLineEdit(profile.panel);
    m_displayName->setObjectName(QStringLiteral("settings_display_name"));
    m_displayName->setAccessibleName(QStringLiteral("Display name"));
    m_displayName->setMaxLength(64);
    profile.column->addWidget(m_displayName);
    profile.column->addWidget(settingsFieldLabel(QStringLiteral("Bio"), profile.panel));
    m_bio = new QPlainTextEdit(profile.panel);
    m_bio->setObjectName(QStringLiteral("settings_bio"));
    m_bio->setAccessibleName(QStringLiteral("Bio"));
    // Without this, Tab would insert a tab character into the bio and keyboard users could not
    // move on to the next field.
    m_bio->setTabChangesFocus(true);
    // Room for four lines in the current font plus a little padding. With a line spacing of 18,
    // that is 72 pixels plus the lg spacing.
    m_bio->setFixedHeight(QFontMetrics(m_bio->font()).lineSpacing() * 4 + theme::spacing::lg);
    profile.column->addWidget(m_bio);
    // Starts empty and is filled by render from the loaded profile, not from the form.
    m_savedVisibility = mutedNote(QString(), profile.panel, QStringLiteral("settings_saved_visibility"));
    profile.column->addWidget(m_savedVisibility);
    const SettingsSwitchRow publicRow =
        settingsSwitchRow(QStringLiteral("Public profile"), kPublicOff,
                          QStringLiteral("settings_public_switch"), profile.panel);
    m_public = publicRow.toggle;
    m_publicNote = publicRow.subtitle;
    profile.column->addWidget(publicRow.row);
    // Holds the caption, choice and note in one widget, so that render can show or hide all three
    // with a single call when the public switch changes.
    m_showcaseBox = new QWidget(profile.panel);
    auto* showcase = new QVBoxLayout(m_showcaseBox);
    showcase->setContentsMargins(0, 0, 0, 0);
    showcase->addWidget(settingsFieldLabel(QStringLiteral("Show on my public profile"), m_showcaseBox));
    m_showcase = new QComboBox(m_showcaseBox);
    m_showcase->setObjectName(QStringLiteral("settings_showcase"));
    m_showcase->setAccessibleName(QStringLiteral("Show on my public profile"));
    // The second argument is the stored value: it is what setShowcase receives and what render
    // looks up with findData. The visible text can change freely, but these strings must keep
    // matching the controller's state. The first entry is also the fallback for an unknown value.
    m_showcase->addItem(QStringLiteral("Favorites only"), QStringLiteral("favorites"));
    m_showcase->addItem(QStringLiteral("My full collection"), QStringLiteral("all"));
    m_showcase->addItem(QStringLiteral("Nothing \u2014 just bio & stats"), QStringLiteral("none"));
    showcase->addWidget(m_showcase);
    showcase->addWidget(mutedNote(
        QStringLiteral(
            "Heads up: only photos you take yourself are shown to others. Imported product images stay "
            "private to you (legal requirements) \u2014 visitors see a fun knife doodle instead."),
        m_showcaseBox));
    profile.column->addWidget(m_showcaseBox);
    m_save = new QPushButton(QStringLiteral("Save profile"), profile.panel);
    m_save->setObjectName(QStringLiteral("settings_save_profile"));
    theme::setVariant(*m_save, QStringLiteral("filled"));
    profile.column->addWidget(m_save);
    list.addWidget(profile.panel);

    // textEdited fires for typing but not for setText, so when render writes a value into the
    // field it does not come back here as an edit. The display name relies on the same rule.
    QObject::connect(m_handle, &QLineEdit::textEdited, this,
                     [this](const QString& text) { m_controller->setHandle(text); });
    QObject::connect(m_displayName, &QLineEdit::textEdited, m_controller,
                     &SettingsController::setDisplayName);
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires for setPlainText.
    // That is why both this handler and render block signals around their own writes.
    QObject::connect(m_bio, &QPlainTextEdit::textChanged, this, [this] {
        // The widget has no length limit of its own, so it is enforced here: a paste that brings
        // the text to 300 is cut to the first 280. Signals are blocked because setPlainText would
        // otherwise re-enter this handler, and the cursor is moved to the end because replacing
        // the text resets it.
        if (m_bio->toPlainText().size() > 280) {
            QString text = m_bio->toPlainText().left(280);
            const QSignalBlocker block(m_bio);
            m_bio->setPlainText(text);
            m_bio->moveCursor(QTextCursor::End);
        }
        m_controller->setBio(m_bio->toPlainText());
    });
    QObject::connect(m_public, &ToggleSwitch::clicked, m_controller, &SettingsController::setPublic);
    // activated fires only when the user picks an entry, unlike currentIndexChanged. render can
    // therefore set the index without a signal blocker.
    QObject::connect(m_showcase, &QComboBox::activated, this, [this](int index) {
        m_controller->setShowcase(m_showcase->itemData(index).toString());
    });
    QObject::connect(m_useGravatar, &QPushButton::clicked, m_controller, &SettingsController::useGravatar);
    QObject::connect(m_changePhoto, &QPushButton::clicked, this, &SettingsScreen::changePhoto);
    QObject::connect(m_save, &QPushButton::clicked, this, [this] {
        runDetached(m_controller->saveProfile(), QStringLiteral("Save profile settings failed"));
    });
    // Enter goes through the button instead of calling saveProfile directly. click() does nothing
    // on a disabled button, and render disables it while saving or uploading, so Enter cannot
    // start a second save.
    QObject::connect(m_handle, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    QObject::connect(m_displayName, &QLineEdit::returnPressed, m_save, &QPushButton::click);

    // Email and alerts
    section(QStringLiteral("EMAIL"), QStringLiteral("settings_section_email"));
    const SettingsPanel email = settingsPanel(QStringLiteral("settings_email_panel"), parent);
    const SettingsSwitchRow newsletter =
        settingsSwitchRow(QStringLiteral("Zozoviveza newsletter"), kNewsletterNote,
                          QStringLiteral("settings_newsletter_switch"), email.panel);
    m_newsletter = newsletter.toggle;
    m_newsletterNote = newsletter.subtitle;
    email.column->addWidget(newsletter.row);
    m_newsletterRetry = new QPushButton(QStringLiteral("Retry newsletter status"), email.panel);
    m_newsletterRetry->setObjectName(QStringLiteral("settings_newsletter_retry"));
    m_newsletterRetry->setFlat(true);
    theme::setVariant(*m_newsletterRetry, QStringLiteral("text"));
    email.column->addWidget(m_newsletterRetry, 0, Qt::AlignLeft);
    list.addWidget(email.panel);
    // The handler passes on the requested state and leaves the switch alone. render later sets the
    // switch from the controller, so what it finally shows is the controller's value.
    QObject::connect(m_newsletter, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->toggleNewsletter(on),
                    QStringLiteral("Update newsletter preference failed"));
    });
    QObject::connect(m_newsletterRetry, &QPushButton::clicked, this, [this] {
        runDetached(m_controller->loadNewsletter(), QStringLiteral("Load newsletter status failed"));
    });

    section(QStringLiteral("ALERTS"), QStringLiteral("settings_section_alerts"));
    const SettingsPanel alerts = settingsPanel(QStringLiteral("settings_alerts_panel"), parent);
    const SettingsSwitchRow creator =
        settingsSwitchRow(QStringLiteral("Creator video alerts"),
                          QStringLiteral("When a creator you follow posts. Your other alerts stay on."),
                          QStringLiteral("settings_creator_alerts_switch"), alerts.panel);
    m_creatorAlerts = creator.toggle;
    alerts.column->addWidget(creator.row);
    list.addWidget(alerts.panel);
    QObject::connect(m_creatorAlerts, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->toggleCreatorAlerts(on),
                    QStringLiteral("Update creator alert preference failed"));
    });

    // Selling: the eBay panel comes from its own feature.
    section(QStringLiteral("SELLING"), QStringLiteral("settings_section_selling"));
    // The slot may supply several widgets or none. They are added in the order given, and with
    // none the section keeps only its caption.
    for (QWidget* widget : fill(slot_names::settingsSelling, parent))
        list.addWidget(widget);

    // Preferences
    section(QStringLiteral("PREFERENCES"), QStringLiteral("settings_section_preferences"));
    list.addWidget(new HomeScreenSetting(m_container, parent));
    QPushButton* comparison = settingsRow(QStringLiteral("Comparison privacy"),
                                          QStringLiteral("Choose which details friends can see."),
                                          QStringLiteral("settings_comparison"), false, parent);
    list.addWidget(comparison);
    QObject::connect(comparison, &QPushButton::clicked, this,
                     [this] { push(QStringLiteral("/profile/settings/comparison")); });
    const SettingsPanel prefs = settingsPanel(QStringLiteral("settings_preferences_panel"), parent);
    const SettingsSwitchRow hide = settingsSwitchRow(
        QStringLiteral("Dod Adorezez Irade (hide portfolio total)"),
        QStringLiteral(
            "Hides the value card at the top of your vault, and the matching card on web. The whole card "
            "goes \u2014 nothing is valued or tracked any differently."),
        QStringLiteral("settings_hide_portfolio_switch"), prefs.panel);
    m_hidePortfolio = hide.toggle;
    prefs.column->addWidget(hide.row);
    prefs.column->addWidget(settingsDivider(prefs.panel));
    const SettingsSwitchRow share = settingsSwitchRow(
        QStringLiteral("Help identify items (share my photos)"),
        QStringLiteral(
            "Off by default. On, your photos and the make and model you recorded \u2014 nothing else \u2014 "
            "become visual reference for identification, making every scan sharper for everyone. Your "
            "vault stays private: no name, notes, prices, or values are attached, the photos are never "
            "published or sold, and they are used for identification only. Turn it off and they stop "
            "being used."),
        QStringLiteral("settings_share_photos_switch"), prefs.panel);
    m_sharePhotos = share.toggle;
    prefs.column->addWidget(share.row);
    prefs.column->addWidget(settingsDivider(prefs.panel));
    prefs.column->addWidget(new OfflineAccessTile(m_container, prefs.panel));
    prefs.column->addWidget(settingsDivider(prefs.panel));
    QPushButton* labels =
        settingsRow(QStringLiteral("Labels"), QStringLiteral("Rename, recolor, or delete your labels"),
                    QStringLiteral("settings_labels"), false, prefs.panel);
    prefs.column->addWidget(labels);
    list.addWidget(prefs.panel);
    // The switch means "hide", while the provider it reflects means "show". With the provider at
    // true the switch is off, and clicking it passes hide = true.
    QObject::connect(m_hidePortfolio, &ToggleSwitch::clicked, this, [this](bool hide) {
        runDetached(m_controller->toggleHidePortfolio(hide),
                    QStringLiteral("Update portfolio visibility failed"));
    });
    QObject::connect(m_sharePhotos, &ToggleSwitch::clicked, this, [this](bool on) {
        runDetached(m_controller->toggleSharePhotos(on),
                    QStringLiteral("Update identification sharing failed"));
    });
    QObject::connect(labels, &QPushButton::clicked, this,
                     [this] { go(QStringLiteral("/profile/settings/labels")); });

    // Desktop
    section(QStringLiteral("DESKTOP"), QStringLiteral("settings_section_desktop"));
    const SettingsPanel desktop = settingsPanel(QStringLiteral("settings_desktop_panel"), parent);
    desktop.column->addWidget(new DesktopUpdatesTile(m_container, desktop.panel));
    list.addWidget(desktop.panel);

    // Security: the app-lock tile is the shell's own.
    section(QStringLiteral("SECURITY"), QStringLiteral("settings_section_security"));
    QPushButton* account =
        settingsRow(QStringLiteral("Account & security"),
                    QStringLiteral("Email, phone, merge accounts, sessions and support access"),
                    QStringLiteral("settings_account"), false, parent);
    list.addWidget(account);
    QObject::connect(account, &QPushButton::clicked, this,
                     [this] { push(QStringLiteral("/profile/settings/account")); });
    for (QWidget* widget : fill(slot_names::settingsSecurity, parent))
        list.addWidget(widget);

    // Support and legal
    section(QStringLiteral("SUPPORT & LEGAL"), QStringLiteral("settings_section_support"));
    QPushButton* tutorials =
        settingsRow(QStringLiteral("Tutorials"), QStringLiteral("Learn DADAV with video guides"),
                    QStringLiteral("settings_tutorials"), false, parent);
    list.addWidget(tutorials);
    QObject::connect(tutorials, &QPushButton::clicked, this,
                     [this] { push(QStringLiteral("/profile/tutorials")); });
    const SettingsPanel support = settingsPanel(QStringLiteral("settings_support_panel"), parent);
    // A local table for rows that differ only in text, key, external mark and action. The char
    // pointers refer to string literals, and connect stores its own copy of each open function, so
    // nothing depends on the table after this method returns.
    struct LinkRow {
        const char* title;
        const char* key;
        bool external;
        std::function<void()> open;
    };
    const LinkRow rows[] = {
        {"Message DADAV", "settings_message_dadav", false,
         [this] {
             // The coroutine lambda captures nothing and takes its data as parameters, because
             // parameters are copied into the coroutine frame. Captures would live in the local
             // lambda object, which is destroyed when the click handler returns, possibly while
             // the coroutine is still waiting.
             auto open = [](QPointer<SettingsScreen> self,
                            ProviderContainer* container) -> QCoro::Task<void> {
                 try {
                     const QString path = co_await openDadavConversation(*container);
                     // The screen may have been closed during the wait, so the pointer is checked
                     // again before navigating.
                     if (self)
                         self->go(path);
                 } catch (...) {
                     // The error is logged even if the screen has gone. Only the snack bar needs a
                     // living screen.
                     logUiError(QStringLiteral("Open DADAV conversation failed"), std::current_exception());
                     if (self)
                         showSnackBar(self,
                                      {.text = kOpenMessagesFailed, .duration = std::chrono::seconds(4)});
                 }
             };
             runDetached(open(QPointer<SettingsScreen>(this), &m_container),
                         QStringLiteral("Open DADAV conversation failed"));
         }},
        {"Contact support", "settings_contact_support", false,
         [this] { go(QStringLiteral("/profile/settings/support")); }},
        {"Terms of Service", "settings_terms", true, [this] { openSite(QStringLiteral("/terms")); }},
        {"Privacy Policy", "settings_privacy", true, [this] { openSite(QStringLiteral("/privacy")); }},
        {"Data credits", "settings_credits", true, [this] { openSite(QStringLiteral("/credits")); }},
    };
    // Puts dividers between rows but not before the first, so the five rows get four dividers.
    bool first = true;
    for (const LinkRow& row : rows) {
        if (!first)
            support.column->addWidget(settingsDivider(support.panel));
        first = false;
        QPushButton* button = settingsRow(QString::fromUtf8(row.title), QString(), QString::fromUtf8(row.key),
                                          row.external, support.panel);
        support.column->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, row.open);
    }
    list.addWidget(support.panel);

    // Danger zone
    section(QStringLiteral("DANGER ZONE"), QStringLiteral("settings_section_danger"), true);
    const SettingsPanel danger = settingsPanel(QStringLiteral("settings_danger_panel"), parent, true);
    m_deleteAccount = settingsRow(QStringLiteral("Delete account"), QString(),
                                  QStringLiteral("settings_delete_account"), false, danger.panel);
    // Set after settingsRow has built the button, so that this row carries the destructive look
    // instead of the usual one.
    theme::setVariant(*m_deleteAccount, QStringLiteral("destructive"));
    danger.column->addWidget(m_deleteAccount);
    danger.column->addWidget(
        mutedNote(QStringLiteral("Permanently deletes your account and all your data."), danger.panel));
    list.addWidget(danger.panel);
    list.addStretch(1);
    QObject::connect(m_deleteAccount, &QPushButton::clicked, this, [this] {
        // The question is passed to deleteAccount as a function, which lets the controller decide
        // when to ask it. It answers false if the screen has gone by then. The coroutine reads its
        // captured pointer from the lambda object, so whoever calls it must keep that object alive
        // until the answer is in.
        auto confirm = [self = QPointer<SettingsScreen>(this)]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await confirmDialog(
                self, QStringLiteral("Delete account?"),
                QStringLiteral(
                    "This permanently deletes your account and your entire vault \u2014 every knife, photo, "
                    "message, and listing. This cannot be undone."),
                QStringLiteral("Delete forever"), true);
        };
        runDetached(m_controller->deleteAccount(std::move(confirm)), QStringLiteral("Delete account failed"));
    });
}

// Picks an image, checks that it can be read, then hands its size and a function that prepares the
// bytes to the controller. Failures to pick or open the file go to photoFailed. The early return
// covers clicks that arrive during a save or upload, in addition to render disabling the button.
void SettingsScreen::changePhoto() {
    const SettingsFormState& s = m_controller->state();
    if (s.saving || s.uploading)
        return;
    // As with the conversation row, the data is passed as parameters so that it lives in the
    // coroutine frame. The controller is a child of the screen, so a null self means that the
    // controller is gone too and must not be touched.
    auto run = [](QPointer<SettingsScreen> self, ProviderContainer* container) -> QCoro::Task<void> {
        container->read(hapticsProvider)->selectionClick();
        std::optional<DesktopFile> file;
        try {
            file = co_await pickImageWithDesktopGuard(container->read(imagePickerProvider),
                                                      ImageSource::Gallery, 1024, 1024);
        } catch (...) {
            if (self)
                self->m_controller->photoFailed(std::current_exception());
            co_return;
        }
        // An empty result means that no file was chosen, which ends the flow quietly without an
        // error message.
        if (!self || !file)
            co_return;
        // Opened here only to find out early whether the file is readable and how large it is. The
        // contents are not read until prepare runs.
        QFile source(file->path);
        if (!source.open(QIODevice::ReadOnly)) {
            self->m_controller->photoFailed(std::make_exception_ptr(std::runtime_error("unreadable photo")));
            co_return;
        }
        const qint64 size = source.size();
        const QString path = file->path;
        // Opens the file again by path, since it may have disappeared or become unreadable since
        // the first check. It copies the path and touches neither the screen nor the controller,
        // so it does not depend on either being alive. Its exception surfaces wherever the
        // controller calls it.
        auto prepare = [path]() {
            QFile again(path);
            if (!again.open(QIODevice::ReadOnly))
                throw std::runtime_error("unreadable photo");
            return prepareAvatarUpload(again.readAll(), path);
        };
        co_await self->m_controller->uploadPhoto(size, std::move(prepare));
    };
    runDetached(run(QPointer<SettingsScreen>(this), &m_container),
                QStringLiteral("Upload profile photo failed"));
}

// Chooses the page, and the order of the checks is the rule. A profile loaded without error wins
// even when offline. Next comes offline, so a load that failed for lack of a connection shows the
// offline page instead of a retry. Only an online failure shows the error page, and everything
// else counts as loading. An old value combined with an error does not count as loaded.
void SettingsScreen::showState() {
    const AsyncValue<std::optional<Me>> me = m_container.read(meProvider);
    const bool online = m_container.read(isOnlineProvider);
    if (me.hasValue() && !me.isError()) {
        // valueOrNull gives a pointer, which the hasValue check above makes valid to dereference.
        // The optional behind it may still be empty. This also runs on connectivity changes, so
        // hydrate can receive the same profile more than once.
        m_controller->hydrate(*me.valueOrNull());
        m_pages->setCurrentIndex(FullPage);
        render();
        return;
    }
    if (!online) {
        m_pages->setCurrentIndex(OfflinePage);
        return;
    }
    if (me.isError()) {
        // Each failure gets a new ErrorState with the current error. The old one is deleted first
        // so that they do not pile up; deleting a widget also removes it from its layout.
        delete m_error;
        m_error = new ErrorState(m_container,
                                 {.error = me.error(),
                                  .onRetry = [this] { m_container.invalidate(meProvider); },
                                  .message = QStringLiteral("Couldn't load your settings.")},
                                 m_errorPage);
        m_errorPage->layout()->addWidget(m_error);
        m_pages->setCurrentIndex(ErrorPage);
        return;
    }
    m_pages->setCurrentIndex(LoadingPage);
}

// An uploaded picture is used only if the source is "upload" and its address is not empty.
// Otherwise the email hash gives an identicon, and without a hash the address stays empty and the
// person mark shows. A source of "upload" with no address but a known hash thus ends up with the
// identicon.
void SettingsScreen::renderAvatar(const SettingsFormState& s, const std::optional<QString>& emailHash) {
    QString address;
    if (s.avatarSource == u"upload" && !s.avatarUrl.value_or(QString()).isEmpty())
        address = *s.avatarUrl;
    else if (emailHash && !emailHash->isEmpty())
        address = identiconAddress(AppConfig::current().gravatarUrl, *emailHash, 128);
    // render runs on every controller change, including ones caused by typing. Without this check
    // the picture would be destroyed and loaded again each time.
    if (address == m_avatarAddress)
        return;
    m_avatarAddress = address;
    delete m_avatarImage;
    if (address.isEmpty())
        return;
    // Decoded at the shown size on this screen, never enlarged past it; the person mark stays
    // beneath until the picture arrives.
    const int decode = int(std::ceil(kAvatarSize * devicePixelRatioF()));
    // The error builder returns an empty widget, so a picture that fails to load leaves the person
    // mark beneath it visible.
    m_avatarImage = new OfflineImage(m_container,
                                     {.url = address,
                                      .width = kAvatarSize,
                                      .height = kAvatarSize,
                                      .decodeWidth = decode,
                                      .errorBuilder = [] { return new QWidget(); }},
                                     m_avatar);
    m_avatarImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child created after its parent is already on screen stays hidden until it is shown
    // explicitly.
    m_avatarImage->show();
}

// Copies the controller state and a few providers into the widgets. It runs often and whichever
// page is showing, so repeating it must change nothing: each write that could look like a user's
// edit is compared first, made with signals blocked, or made through a call that does not raise
// the connected signal.
void SettingsScreen::render() {
    const SettingsFormState& s = m_controller->state();
    const AsyncValue<std::optional<Json>> youtube = m_container.read(youtubeConnectionProvider);
    // While the connection is loading or has failed, the button offers to connect. The checks must
    // keep this order, because the pointer may be dereferenced only once a value is known to
    // exist.
    const bool connected =
        youtube.hasValue() && !youtube.isError() && youtubeConnected(*youtube.valueOrNull());
    m_youtube->setText(connected ? QStringLiteral("Manage \u2192")
                                 : QStringLiteral("Connect YouTube \u2192"));
    m_youtube->setAccessibleName(accessibleWords(m_youtube->text()));

    const AsyncValue<std::optional<Me>> me = m_container.read(meProvider);
    // Two levels can be missing: the pointer is null when the provider has no value, and the
    // optional is empty when there is no profile. Uses below test both before reading a field.
    const std::optional<Me>* row = me.valueOrNull();
    // A save or an upload blocks the photo buttons and the save button. The public switch and the
    // showcase choice lock only during a save, so they can still be edited while a photo uploads.
    const bool busy = s.saving || s.uploading;
    m_changePhoto->setText(s.uploading ? QStringLiteral("Uploading\u2026") : QStringLiteral("Change photo"));
    m_changePhoto->setEnabled(!busy);
    renderAvatar(s, row && *row ? (*row)->emailHash() : std::nullopt);
    m_useGravatar->setVisible(s.avatarSource == u"upload");
    m_useGravatar->setEnabled(!busy);
    // Unlike the name and bio, the handle is written back even while it has focus, so any
    // difference between the typed text and the controller's handle shows at once. The comparison
    // avoids needless setText calls, which would move the cursor to the end.
    if (m_handle->text() != s.handle)
        m_handle->setText(s.handle);
    // Skipped while the field has focus, so that text is not replaced and the cursor not moved
    // under someone typing. The bio follows the same rule. A value held back this way is applied
    // by the first render after focus leaves.
    if (!m_displayName->hasFocus() && m_displayName->text() != s.displayName)
        m_displayName->setText(s.displayName);
    if (!m_bio->hasFocus() && m_bio->toPlainText() != s.bio) {
        const QSignalBlocker block(m_bio);
        m_bio->setPlainText(s.bio);
    }
    // Comes from the loaded profile, while the switch below shows the form. If a private profile
    // is switched to public but not yet saved, the label still says Private beside a switch that
    // is on.
    const bool savedPublic = row && *row && (*row)->isPublic();
    m_savedVisibility->setText(QStringLiteral("Saved visibility: ") +
                               (savedPublic ? QStringLiteral("Public") : QStringLiteral("Private")));
    {
        // The braces limit the blocker to this one call. Setting the switch from state must not be
        // reported as a user's choice, and the other switches below follow the same pattern.
        const QSignalBlocker block(m_public);
        m_public->setChecked(s.isPublic);
    }
    m_public->setEnabled(!s.saving);
    m_publicNote->setText(s.isPublic ? kPublicOn : kPublicOff);
    m_showcaseBox->setVisible(s.isPublic);
    m_showcase->setEnabled(!s.saving);
    // findData returns -1 for a value that is not in the list, which would leave the box blank.
    // The max turns that into 0, the favorites entry; "all" gives 1.
    m_showcase->setCurrentIndex(std::max(0, m_showcase->findData(s.showcase)));
    m_save->setText(s.saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save profile"));
    m_save->setEnabled(!busy);

    {
        const QSignalBlocker block(m_newsletter);
        // A status that is not known yet is drawn as off. Creator alerts below do the opposite and
        // are drawn as on until their value is known.
        m_newsletter->setChecked(s.newsletter.value_or(false));
    }
    m_newsletter->setEnabled(s.newsletterEnabled());
    // A missing email address comes first, then a newsletter error, then the ordinary note. The
    // warning style follows the same order, so an error hidden behind the missing-address text
    // does not colour it.
    m_newsletterNote->setText(s.emailUnavailable ? kNoEmail : s.newsletterError.value_or(kNewsletterNote));
    theme::setVariant(*m_newsletterNote, s.newsletterError && !s.emailUnavailable ? QStringLiteral("warning")
                                                                                  : QStringLiteral("muted"));
    // Hidden while a load is running, so a retry cannot be clicked again until it has ended with
    // another error.
    m_newsletterRetry->setVisible(s.newsletterError.has_value() && !s.newsletterLoading);
    {
        const QSignalBlocker block(m_creatorAlerts);
        m_creatorAlerts->setChecked(s.creatorAlerts.value_or(true));
    }
    m_creatorAlerts->setEnabled(s.creatorAlertsEnabled());
    {
        const QSignalBlocker block(m_hidePortfolio);
        // Negated because the provider says whether the value is shown and the switch says whether
        // it is hidden. It is read from the provider and not from the form state, which holds only
        // the toggling flag used below.
        m_hidePortfolio->setChecked(!m_container.read(showPortfolioValueProvider));
    }
    m_hidePortfolio->setEnabled(!s.portfolioToggling);
    {
        const QSignalBlocker block(m_sharePhotos);
        m_sharePhotos->setChecked(s.sharePhotos);
    }
    m_sharePhotos->setEnabled(!s.sharePhotosToggling);
}

} // namespace dadav
