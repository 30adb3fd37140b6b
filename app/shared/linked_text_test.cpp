// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/linked_text.h"

#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/money_input_formatter.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace dadav {
namespace {

// Checks how a message is split into plain and linked spans, how LinkifiedText opens its links,
// and how a money field rewrites its input. The span tests call linkSpans() directly and compare
// whole lists of spans. The widget tests build a LinkifiedText through make(), whose options lead
// into two recorders: `asked` takes the addresses offered to the app first, and `system` takes
// those that go on to the opener. Opening may finish on a later turn of the event loop, so a test
// waits for something to appear and drains the events before it claims that nothing did.
const QString kSite = QStringLiteral("dadav.example");

// The missing address is what marks a span as plain. An empty address would be a different value
// and fail the comparison.
LinkSpan plain(const char* text) {
    return {QString::fromUtf8(text), std::nullopt};
}
// Text and address are separate because a labelled link shows something other than where it leads.
// For a bare link the tests pass the same string twice.
LinkSpan link(const char* text, const char* address) {
    return {QString::fromUtf8(text), QString::fromUtf8(address)};
}

TEST(LinkSpansTest, LinksBareWebAddressesWithoutTrailingPunctuation) {
    struct Case {
        const char* text;
        std::vector<LinkSpan> spans;
    };
    const Case cases[] = {
        {"see https://knives.example/a.",
         {plain("see "), link("https://knives.example/a", "https://knives.example/a"), plain(".")}},
        {"HTTP://Knives.Example/x?q=1, then",
         {link("HTTP://Knives.Example/x?q=1", "HTTP://Knives.Example/x?q=1"), plain(", then")}},
        {"(https://a.example) and https://b.example/!?",
         {plain("("), link("https://a.example", "https://a.example"), plain(") and "),
          link("https://b.example/", "https://b.example/"), plain("!?")}},
        {"<https://a.example/x>\"",
         {plain("<"), link("https://a.example/x", "https://a.example/x"), plain(">\"")}},
        {"two\nlines https://a.example",
         {plain("two\nlines "), link("https://a.example", "https://a.example")}},
        {"no links here", {plain("no links here")}},
        {"", {}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(linkSpans(QString::fromUtf8(each.text), kSite), each.spans) << each.text;
}

TEST(LinkSpansTest, NoOtherSchemeEverBecomesALink) {
    for (const char* text : {"javascript:alert(1)", "JavaScript://comment%0Aalert(1)",
                             "ftp://files.example/a", "mailto:a@b.example", "file:///etc/passwd",
                             "dadav://vault/1", "data:text/html,hi", "www.example.com", "http://",
                             "https:// x", "[Open](javascript:alert(1))", "[Open](dadav://vault)"}) {
        const std::vector<LinkSpan> spans = linkSpans(QString::fromLatin1(text), kSite);
        EXPECT_EQ(spans, std::vector{plain(text)}) << text;
    }
}

TEST(LinkSpansTest, LabelledLinksShowTheirLabelOnlyForTheSite) {
    // At 81 characters this label is too long to count as one, so the brackets remain as text and
    // the address is linked as a bare one.
    const QString longLabel(81, u'x');
    const QString longText = u'[' + longLabel + QStringLiteral("](https://dadav.example/vault)");
    struct Case {
        QString text;
        std::vector<LinkSpan> spans;
    };
    // The host decides whether a label may replace its address. Shop.DADAV.example passes as a
    // subdomain whatever its letter case. dadav.example.evil.example merely begins with the site,
    // and notdadav.example ends with it but without a dot before it, so both fail.
    const Case cases[] = {
        {QStringLiteral("Open [your vault](https://dadav.example/vault/12) now"),
         {plain("Open "), link("your vault", "https://dadav.example/vault/12"), plain(" now")}},
        {QStringLiteral("[Shop](HTTPS://Shop.DADAV.example/x)"),
         {link("Shop", "HTTPS://Shop.DADAV.example/x")}},
        // Another site: brackets, label and address stay as written, and the address is not linked.
        {QStringLiteral("Win [a prize](https://evil.example/x)!"),
         {plain("Win [a prize](https://evil.example/x)!")}},
        {QStringLiteral("[a](https://dadav.example.evil.example/)"),
         {plain("[a](https://dadav.example.evil.example/)")}},
        {QStringLiteral("[a](https://notdadav.example/)"), {plain("[a](https://notdadav.example/)")}},
        // Not a labelled link: the address inside may still link as a bare one.
        {longText,
         {{u'[' + longLabel + QStringLiteral("]("), std::nullopt},
          link("https://dadav.example/vault", "https://dadav.example/vault"),
          plain(")")}},
        {QStringLiteral("[two\nlines](https://dadav.example/a)"),
         {plain("[two\nlines]("), link("https://dadav.example/a", "https://dadav.example/a"), plain(")")}},
        {QStringLiteral("[](https://dadav.example/a)"),
         {plain("[]("), link("https://dadav.example/a", "https://dadav.example/a"), plain(")")}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(linkSpans(each.text, kSite), each.spans) << each.text.toStdString();
    // With no site known, no labelled link is trusted.
    EXPECT_EQ(linkSpans(QStringLiteral("[a](https://dadav.example/)"), QString()),
              std::vector{plain("[a](https://dadav.example/)")});
}

// An opener that records what it was given and answers as the test says: true, false or a failure.
struct RecordingOpener {
    // Opened and NothingDone become the true and false of the task, and Fails becomes an
    // exception.
    enum class Answer { Opened, NothingDone, Fails };
    std::vector<QUrl> opened;
    Answer answer = Answer::Opened;

    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // widgets that hold it. The answer is read at each call, which lets a test change it after the
    // widget is built.
    UrlOpener opener() {
        return [this](QUrl url) -> QCoro::Task<bool> {
            // Recorded before the answer is looked at, so an attempt that fails is counted too.
            opened.push_back(url);
            // Thrown inside a coroutine, this is stored in the task and reaches whoever awaits it,
            // not the code that merely calls the opener.
            if (answer == Answer::Fails)
                throw std::runtime_error("no browser");
            co_return answer == Answer::Opened;
        };
    }
};

class LinkifiedTextTest : public test::WidgetTest {
protected:
    // The window owns the returned widget and passes to the fixture through show(), so the
    // reference holds only while that window exists.
    LinkifiedText& make(const QString& text) {
        auto window = std::make_unique<QWidget>();
        window->resize(640, 400);
        auto* column = new QVBoxLayout(window.get());
        auto* linked = new LinkifiedText(text,
                                         {.openInside =
                                              [this](const QUrl& url) {
                                                  asked.push_back(url);
                                                  // True means the app has dealt with the address and
                                                  // the opener is not called. An address of another
                                                  // host is still recorded in `asked` before it is
                                                  // refused.
                                                  return url.host() == kSite;
                                              },
                                          .opener = system.opener(),
                                          .haptics = haptics,
                                          .siteHost = kSite},
                                         window.get());
        linked->setObjectName(QStringLiteral("message"));
        column->addWidget(linked);
        column->addStretch(1);
        show(std::move(window));
        // ASSERT_TRUE leaves by a plain return, which does not compile in a function that returns
        // a value, hence EXPECT_TRUE.
        EXPECT_TRUE(waitFor([linked] { return linked->isVisible(); }));
        return *linked;
    }
    // Empty both when there is no host and when the host is hidden, so an empty result does not
    // prove that no snack bar was ever made.
    [[nodiscard]] QString snackBarText() const {
        SnackBarHost* host = SnackBarHost::find(&root());
        return host && host->isVisible() ? host->currentText() : QString();
    }

    // Members are initialised in the order they are declared, so the clock has to stand before the
    // haptics built from it.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    RecordingOpener system;
    std::vector<QUrl> asked;
};

TEST_F(LinkifiedTextTest, ALinkOfTheSiteOpensInsideTheAppAndOthersGoToTheOpener) {
    LinkifiedText& linked = make(QStringLiteral("Open [your vault](https://dadav.example/vault/12) or "
                                                "https://knives.example/forum."));
    EXPECT_EQ(linked.linkAddresses(), (QStringList{QStringLiteral("https://dadav.example/vault/12"),
                                                   QStringLiteral("https://knives.example/forum")}));

    // Tab reaches the links in reading order and Enter opens the focused one.
    auto& body = find<QLabel>(QStringLiteral("linkifiedTextBody"));
    // Starting from the label itself makes the first Tab land on the first link.
    body.setFocus();
    press(QStringLiteral("linkifiedTextBody"), Qt::Key_Tab);
    press(QStringLiteral("linkifiedTextBody"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], QUrl(QStringLiteral("https://dadav.example/vault/12")));
    EXPECT_TRUE(system.opened.empty()) << "handled inside the app";

    press(QStringLiteral("linkifiedTextBody"), Qt::Key_Tab);
    press(QStringLiteral("linkifiedTextBody"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return system.opened.size() == 1; }));
    EXPECT_EQ(system.opened[0], QUrl(QStringLiteral("https://knives.example/forum")));
    // One click is felt for each opened link, whether the app or the opener handled it.
    EXPECT_EQ(haptics->feedbacks(),
              (std::vector{HapticFeedback::SelectionClick, HapticFeedback::SelectionClick}));
    test::drainEvents();
    EXPECT_EQ(snackBarText(), QString());
}

TEST_F(LinkifiedTextTest, OnlyWebAddressesWithAHostAreEverOpened) {
    LinkifiedText& linked = make(QStringLiteral("text"));
    for (const char* address : {"javascript:alert(1)", "ftp://files.example/a", "file:///etc/passwd",
                                "dadav://vault", "https://", "https:///path", "not an address", ""})
        linked.openLink(QString::fromLatin1(address));
    test::drainEvents();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(system.opened.empty());
    EXPECT_TRUE(haptics->played().empty());
}

TEST_F(LinkifiedTextTest, AnOpenerThatFailsIsToldAndOneThatDidNothingIsNot) {
    LinkifiedText& linked = make(QStringLiteral("https://knives.example/a"));
    // This half runs first because it requires that no snack bar host exists yet, and the failure
    // below needs one to show its message.
    system.answer = RecordingOpener::Answer::NothingDone;
    linked.openLink(QStringLiteral("https://knives.example/a"));
    test::drainEvents();
    // Shows that the opener really was called, so the missing snack bar comes from its answer and
    // not from a call that never happened.
    EXPECT_EQ(system.opened.size(), 1U);
    EXPECT_EQ(SnackBarHost::find(&root()), nullptr);

    system.answer = RecordingOpener::Answer::Fails;
    linked.openLink(QStringLiteral("https://knives.example/a"));
    EXPECT_TRUE(waitFor([&] { return snackBarText() == kCouldNotOpenLink; }));
}

// setText() replaces the earlier links instead of adding to them. In the last text the address
// ends before the quote, which leaves the rest as plain text that must not reach the label as a
// tag.
TEST_F(LinkifiedTextTest, ANewTextRebuildsItsLinks) {
    LinkifiedText& linked = make(QStringLiteral("https://a.example"));
    linked.setText(QStringLiteral("now https://b.example and https://c.example"));
    EXPECT_EQ(linked.linkAddresses(),
              (QStringList{QStringLiteral("https://b.example"), QStringLiteral("https://c.example")}));
    // The markup names links by position only: an address cannot inject markup.
    linked.setText(QStringLiteral("https://x.example/\"><b>bold</b>"));
    EXPECT_EQ(linked.linkAddresses(), QStringList{QStringLiteral("https://x.example/")});
    EXPECT_FALSE(find<QLabel>(QStringLiteral("linkifiedTextBody")).text().contains(QStringLiteral("<b>")));
}

using MoneyInputFormatterTest = test::WidgetTest;

// A comma serves as the decimal point when there is no other, so "$ 12,5" becomes "12.5". In
// "1,234.50" the point follows later, so the comma is dropped as a separator.
TEST_F(MoneyInputFormatterTest, AMoneyFieldKeepsDigitsAndOnePoint) {
    auto window = std::make_unique<QWidget>();
    auto* field = new QLineEdit(window.get());
    field->setObjectName(QStringLiteral("price"));
    // QLineEdit does not take ownership of its validator, so the field is also made its parent.
    field->setValidator(new MoneyInputFormatter(field));
    show(std::move(window));
    ASSERT_TRUE(waitFor([field] { return field->isVisible(); }));
    type(QStringLiteral("price"), QStringLiteral("$ 12,5"));
    EXPECT_EQ(field->text(), QStringLiteral("12.5"));
    // The end of the four characters of "12.5": the cursor has to follow the text when characters
    // before it are removed.
    EXPECT_EQ(field->cursorPosition(), 4);
    field->clear();
    // Puts the whole string in at once, as a paste would, so the validator sees the comma and the
    // point together.
    field->insert(QStringLiteral("1,234.50"));
    EXPECT_EQ(field->text(), QStringLiteral("1234.50"));
}

TEST_F(LinkifiedTextTest, Gallery) {
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxxl, theme::spacing::xxxl,
                               theme::spacing::xxxl);
    column->setSpacing(theme::spacing::lg);
    column->addWidget(new SectionLabel(QStringLiteral("Messages"), window.get()));
    // The picture needs no link to be opened, so openInside and haptics keep their defaults.
    const LinkifiedTextOptions options{.opener = system.opener(), .siteHost = kSite};
    const char* messages[] = {
        "Thanks for the trade! Tracking is at https://parcels.example/track?id=4471, should land Friday.",
        "Your item is live. See it in [your vault](https://dadav.example/vault/12) or share "
        "https://dadav.example/k/abc123.",
        "Careful: [free knives](https://win-big.example/claim) is not us, and javascript:alert(1) never "
        "opens.",
        "Two lines:\nfirst https://a.example/one\nsecond (https://b.example/two).",
        "A long notice wraps at word boundaries: the spring show moved to the east hall, exhibitor tables "
        "are "
        "listed at https://shows.example/spring-2027/exhibitors?hall=east&sort=table and the floor plan sits "
        "on "
        "[the show page](https://dadav.example/shows/spring-2027) with parking notes and opening hours.",
    };
    for (const char* message : messages) {
        auto* panel = new GlassPanel(window.get());
        panel->setChild(new LinkifiedText(QString::fromUtf8(message), options, panel));
        column->addWidget(panel);
    }
    auto* field = new QLineEdit(QStringLiteral("1234.50"), window.get());
    field->setValidator(new MoneyInputFormatter(field));
    field->setAccessibleName(QStringLiteral("Price"));
    column->addWidget(field);
    // Takes up the spare height, so the panels above are not stretched to fill the window.
    column->addStretch(1);
    QWidget& shown = show(std::move(window));
    EXPECT_TRUE(test::renderGalleryShot(shown, QStringLiteral("linked_text")));
}

} // namespace
} // namespace dadav
