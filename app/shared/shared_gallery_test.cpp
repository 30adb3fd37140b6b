// SPDX-License-Identifier: GPL-3.0-or-later
// Gallery shots of the theme's controls and of every shared widget, for people to look at.
#include "core/async/future.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/knife_label_chip.h"
#include "shared/link_card.h"
#include "shared/open_dadav_browser_button.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace dadav {
namespace {

using theme::Role;
namespace spacing = theme::spacing;

QLabel* text(const QString& value, const QString& variant, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    if (!variant.isEmpty())
        theme::setVariant(*label, variant);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& label, const QString& variant, QWidget* parent) {
    auto* out = new QPushButton(label, parent);
    if (!variant.isEmpty())
        theme::setVariant(*out, variant);
    return out;
}

class SharedGalleryTest : public test::WidgetTest {
protected:
    // A page of the app's size with the backdrop the root view gives every page.
    std::unique_ptr<QWidget> page() {
        auto out = std::make_unique<QWidget>();
        out->setAutoFillBackground(true);
        out->resize(test::kGalleryWidth, test::kGalleryHeight);
        return out;
    }
};

TEST_F(SharedGalleryTest, ThemeControls) {
    auto window = page();
    auto* grid = new QGridLayout(window.get());
    grid->setContentsMargins(spacing::xxxl, spacing::xxxl, spacing::xxxl, spacing::xxxl);
    grid->setHorizontalSpacing(spacing::xxl);
    grid->setVerticalSpacing(spacing::lg);

    grid->addWidget(new SectionLabel(QStringLiteral("Buttons"), window.get()), 0, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(spacing::md);
    buttons->addWidget(button(QStringLiteral("Save item"), QString(), window.get()));
    buttons->addWidget(button(QStringLiteral("Add photos"), QStringLiteral("outlined"), window.get()));
    buttons->addWidget(button(QStringLiteral("Skip"), QStringLiteral("text"), window.get()));
    buttons->addWidget(button(QStringLiteral("Delete"), QStringLiteral("destructive"), window.get()));
    QPushButton* disabled = button(QStringLiteral("Sending…"), QString(), window.get());
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 2);

    grid->addWidget(new SectionLabel(QStringLiteral("Fields"), window.get()), 2, 0, 1, 2);
    auto* focused = new QLineEdit(window.get());
    focused->setPlaceholderText(QStringLiteral("you@example.com"));
    focused->setText(QStringLiteral("collector@example.com"));
    auto* hint = new QLineEdit(window.get());
    hint->setPlaceholderText(QStringLiteral("Search your vault"));
    auto* wrong = new QLineEdit(QStringLiteral("12345"), window.get());
    theme::setFieldError(*wrong, true);
    focused->setAccessibleName(QStringLiteral("Email"));
    hint->setAccessibleName(QStringLiteral("Search your vault"));
    wrong->setAccessibleName(QStringLiteral("Code"));
    grid->addWidget(focused, 3, 0);
    grid->addWidget(hint, 3, 1);
    grid->addWidget(wrong, 4, 0);
    grid->addWidget(text(QStringLiteral("That code is not valid. Check it and try again."),
                         QStringLiteral("error"), window.get()),
                    4, 1);

    grid->addWidget(new SectionLabel(QStringLiteral("Chips and switches"), window.get()), 5, 0, 1, 2);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(spacing::sm);
    auto* knives = new Chip(QStringLiteral("Knives"), QStringLiteral("chipKnives"), window.get());
    knives->setSelected(true);
    chips->addWidget(knives);
    chips->addWidget(new Chip(QStringLiteral("Lights"), QStringLiteral("chipLights"), window.get()));
    chips->addWidget(new Chip(QStringLiteral("Multitools"), QStringLiteral("chipTools"), window.get()));
    chips->addSpacing(spacing::xxl);
    auto* on = new ToggleSwitch(QStringLiteral("Offline access"), window.get());
    on->setChecked(true);
    chips->addWidget(on);
    chips->addWidget(text(QStringLiteral("Offline access"), QString(), window.get()));
    chips->addSpacing(spacing::md);
    chips->addWidget(new ToggleSwitch(QStringLiteral("Push alerts"), window.get()));
    chips->addWidget(text(QStringLiteral("Push alerts"), QString(), window.get()));
    chips->addSpacing(spacing::md);
    auto* check = new QCheckBox(QStringLiteral("Remember this device"), window.get());
    check->setChecked(true);
    chips->addWidget(check);
    chips->addStretch(1);
    grid->addLayout(chips, 6, 0, 1, 2);

    grid->addWidget(new SectionLabel(QStringLiteral("Navigation and lists"), window.get()), 7, 0, 1, 2);
    auto* tabs = new QTabBar(window.get());
    for (const char* tab : {"VAULT", "WISHLIST", "MARKET", "SHOWS"})
        tabs->addTab(QString::fromLatin1(tab));
    tabs->setCurrentIndex(1);
    grid->addWidget(tabs, 8, 0);
    auto* progress = new QProgressBar(window.get());
    progress->setValue(62);
    progress->setTextVisible(false);
    grid->addWidget(progress, 8, 1, Qt::AlignVCenter);
    auto* list = new QListWidget(window.get());
    for (int i = 1; i <= 30; ++i)
        list->addItem(QStringLiteral("Item %1 — fixed blade, 3.5 in").arg(i));
    list->setCurrentRow(2);
    grid->addWidget(list, 9, 0, 1, 2);
    grid->setRowStretch(9, 1);

    QWidget& shown = show(std::move(window));
    focused->setFocus();
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("theme_controls")));
}

TEST_F(SharedGalleryTest, PanelsAndCards) {
    auto window = page();
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *window);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FrostedAppBar(QStringLiteral("Community"), window.get()));

    auto* body = new QGridLayout;
    body->setContentsMargins(spacing::xxxl, spacing::xxl, spacing::xxxl, spacing::xxxl);
    body->setHorizontalSpacing(spacing::xxl);
    body->setVerticalSpacing(spacing::lg);
    column->addLayout(body, 1);

    auto* hero = new HeroCard(window.get());
    auto* heroBody = new QWidget(hero);
    auto* heroColumn = new QVBoxLayout(heroBody);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setSpacing(spacing::sm);
    heroColumn->addWidget(
        new SectionLabel(QStringLiteral("Collection value"), theme::color(Role::Accent), heroBody));
    heroColumn->addWidget(text(QStringLiteral("$18,420"), QStringLiteral("headline"), heroBody));
    heroColumn->addWidget(
        text(QStringLiteral("42 items · up 3.1% this month"), QStringLiteral("muted"), heroBody));
    hero->setChild(heroBody);
    body->addWidget(hero, 0, 0);

    auto* warning = new HeroCard(theme::color(Role::SecondAccent), spacing::xl, window.get());
    auto* warningBody = new QWidget(warning);
    auto* warningColumn = new QVBoxLayout(warningBody);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->setSpacing(spacing::sm);
    warningColumn->addWidget(
        new SectionLabel(QStringLiteral("Insurance"), theme::color(Role::SecondAccent), warningBody));
    warningColumn->addWidget(
        text(QStringLiteral("Three items have no appraisal yet."), QString(), warningBody));
    warning->setChild(warningBody);
    body->addWidget(warning, 0, 1);

    auto* glass = new GlassPanel(window.get());
    auto* glassBody = new QWidget(glass);
    auto* glassColumn = new QVBoxLayout(glassBody);
    glassColumn->setContentsMargins(0, 0, 0, 0);
    glassColumn->setSpacing(spacing::sm);
    glassColumn->addWidget(new SectionLabel(QStringLiteral("Labels"), glassBody));
    auto* labels = new QHBoxLayout;
    labels->setSpacing(spacing::sm);
    for (const auto& [name, colour] : {std::pair{"Trade", "rose"}, std::pair{"EDC", "emerald"},
                                       std::pair{"Grail", "amber"}, std::pair{"Sold", "unknown"}})
        labels->addWidget(new KnifeLabelChip({.id = QString::fromLatin1(name),
                                              .name = QString::fromLatin1(name),
                                              .color = QString::fromLatin1(colour)},
                                             glassBody));
    auto* squeezed = new KnifeLabelChip({.id = QStringLiteral("long"),
                                         .name = QStringLiteral("Grail pieces from the nineties"),
                                         .color = QStringLiteral("sky")},
                                        glassBody);
    squeezed->setMaximumWidth(150);
    labels->addWidget(squeezed);
    labels->addStretch(1);
    glassColumn->addLayout(labels);
    auto* browser = new OpenDadavBrowserButton(QStringLiteral("https://dadav.example/price-guide"),
                                               QStringLiteral("Price guide"), glassBody);
    glassColumn->addWidget(browser, 0, Qt::AlignLeft);
    glass->setChild(glassBody);
    body->addWidget(glass, 1, 0);

    auto haptics = std::make_shared<Haptics>();
    body->addWidget(
        new LinkCard({.title = QStringLiteral("Collectors' forum"),
                      .subtitle = QStringLiteral("Trade talk, show reports and maker news from members "
                                                 "around the world."),
                      .link = QUrl(QStringLiteral("https://community.example/join"))},
                     haptics, window.get()),
        1, 1, Qt::AlignTop);

    auto* frosted = new Frosted(window.get());
    auto* form = new QWidget(frosted);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(spacing::md);
    formColumn->addWidget(new SectionLabel(QStringLiteral("Sign in"), form));
    auto* email = new QLineEdit(form);
    email->setPlaceholderText(QStringLiteral("you@example.com"));
    email->setAccessibleName(QStringLiteral("Email"));
    formColumn->addWidget(email);
    formColumn->addWidget(button(QStringLiteral("Email me a code"), QString(), form));
    frosted->setChild(form);
    body->addWidget(frosted, 2, 0, Qt::AlignTop);

    auto* list = new QListWidget(window.get());
    for (int i = 1; i <= 20; ++i)
        list->addItem(QStringLiteral("Notification %1").arg(i));
    // Shown busy: a refresh that has not finished.
    auto never = std::make_shared<Completer<void>>();
    auto* refresh = new PullToRefresh(*list, [never]() -> QCoro::Task<void> {
        const SharedFuture<void> pending = never->future();
        co_await pending;
    });
    body->addWidget(list, 2, 1);
    body->setRowStretch(2, 1);

    QWidget& shown = show(std::move(window));
    refresh->refresh();
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("shared_panels")));
}

TEST_F(SharedGalleryTest, SnackBarSheetAndDialog) {
    auto window = page();
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(spacing::xxxl, spacing::xxxl, spacing::xxxl, spacing::xxxl);
    column->addWidget(text(QStringLiteral("Your vault"), QStringLiteral("headline"), window.get()));
    column->addWidget(text(QStringLiteral("Forty-two items, three waiting to sync."), QStringLiteral("muted"),
                           window.get()));
    column->addStretch(1);
    QWidget& shown = show(std::move(window));

    showSnackBar(&shown, {.text = QStringLiteral("Item removed from your vault."),
                          .duration = std::chrono::seconds(30),
                          .actionLabel = QStringLiteral("UNDO"),
                          .onAction = [] {}});
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("snack_bar")));
    SnackBarHost::find(&shown)->dismiss();
    showSnackBar(&shown,
                 {.text = QStringLiteral("Loaned item changes are saved on this device. Close or cancel "
                                         "the loan in Loans, then sync again."),
                  .duration = SnackBarRequest::kUntilDismissed,
                  .actionLabel = QStringLiteral("Open loans"),
                  .onAction = [] {}});
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("snack_bar_until_dismissed")));
    SnackBarHost::find(&shown)->dismiss();

    auto* sheetBody = new QWidget;
    auto* sheetColumn = new QVBoxLayout(sheetBody);
    sheetColumn->setContentsMargins(0, 0, 0, 0);
    sheetColumn->setSpacing(spacing::md);
    sheetColumn->addWidget(new SectionLabel(QStringLiteral("Move to folder"), sheetBody));
    for (const char* folder : {"Fixed blades", "Folders", "Lights"})
        sheetColumn->addWidget(button(QString::fromLatin1(folder), QStringLiteral("outlined"), sheetBody));
    BottomSheet* sheet = BottomSheet::open(&shown, sheetBody);
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("bottom_sheet")));
    sheet->dismiss();

    DialogContent content{
        .title = QStringLiteral("Remove this item?"),
        .message = QStringLiteral("It leaves your vault and its photos are deleted. This cannot be "
                                  "undone.")};
    content.buttons = {
        {QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), false, DialogButton::Kind::Text},
        {QStringLiteral("Remove"), QStringLiteral("dialogConfirm"), true, DialogButton::Kind::Destructive}};
    content.defaultButton = 1;
    DadavDialog* dialog = DadavDialog::open(&shown, std::move(content));
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("dialog")));
    dialog->dismiss();
}

} // namespace
} // namespace dadav
