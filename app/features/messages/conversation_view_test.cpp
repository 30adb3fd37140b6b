// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/messages/conversation_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace dadav {
namespace {

// Pins the display rules of a conversation by calling the plain functions directly, with no window
// or backend. Attachments are parsed from JSON text and passed through messageCard, so the body
// and card-line checks also exercise the parsing. Most rules are laid out as tables of input and
// expected result, and SCOPED_TRACE names the row in a failure because the loop's line number
// alone would not. Each test builds its own data, so they can run in any order.
TEST(ConversationView, AttachmentKindsInTheirTestOrder) {
    struct Case {
        const char* attachment;
        AttachmentKind kind;
    };
    // Rows pair a valid attachment with a near miss: a url of the wrong type, a knife without a
    // token, a link with another scheme. The array row checks that JSON which is not an object
    // gives no card.
    const std::vector<Case> cases{
        {R"({"type":"image","url":"https://x/p.jpg"})", AttachmentKind::Image},
        {R"({"type":"image","url":5})", AttachmentKind::None},
        {R"({"type":"knife","token":"t1"})", AttachmentKind::Item},
        {R"({"type":"knife","title":"No token"})", AttachmentKind::None},
        {R"({"type":"link","url":"https://ebay.test/itm/1","value":41.5})", AttachmentKind::Link},
        {R"({"type":"link","url":"httpfoo:bad"})",
         AttachmentKind::Link}, // begins with "http": the card refuses to open it
        {R"({"type":"link","url":"file:///etc/passwd"})", AttachmentKind::None},
        {R"({"type":"video","url":"https://x"})", AttachmentKind::None},
        {R"([1,2])", AttachmentKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attachment);
        EXPECT_EQ(messageCard(Json::parse(c.attachment)).kind, c.kind);
    }
    // No attachment at all takes a different path from unusable JSON, so it is checked outside the
    // table.
    EXPECT_EQ(messageCard(std::nullopt).kind, AttachmentKind::None);
}

TEST(ConversationView, BodyUnderACard) {
    const MessageCard item =
        messageCard(Json::parse(R"({"type":"knife","token":"t","title":"Spyderco PM2"})"));
    // 129.5 sits exactly on a half, so the expected $130 below also pins rounding away from zero.
    const MessageCard link = messageCard(
        Json::parse(R"({"type":"link","url":"https://e.test/1","title":"Benchmade Bugout","value":129.5})"));
    // 0.4 rounds to 0, the case where the card prints no price.
    const MessageCard cheap =
        messageCard(Json::parse(R"({"type":"link","url":"https://e.test/2","title":"Opinel","value":0.4})"));
    const MessageCard image = messageCard(Json::parse(R"({"type":"image","url":"https://x/p.jpg"})"));
    struct Case {
        const char* what;
        MessageCard card;
        QString body;
        BodyShown shown;
    };
    // The first row's body equals the item's title and is still shown, since only link cards hide
    // a repeated title. The link title row has spaces around it to prove that the comparison
    // trims. The cheap row matches the priced wording exactly but stays visible, because its
    // rounded value is under 1.
    const std::vector<Case> cases{
        {"item with a body", item, QStringLiteral("Spyderco PM2"), BodyShown::Plain},
        {"item without", item, QString(), BodyShown::Hidden},
        {"link body is the title", link, QStringLiteral("  Benchmade Bugout "), BodyShown::Hidden},
        {"link body is the priced form", link, QStringLiteral("Benchmade Bugout — Vazez ~$130 used"),
         BodyShown::Hidden},
        {"link with another body", link, QStringLiteral("Worth it?"), BodyShown::Plain},
        {"priced form under 1 counts as other text", cheap, QStringLiteral("Opinel — Vazez ~$0 used"),
         BodyShown::Plain},
        {"image with a blank body", image, QStringLiteral("   "), BodyShown::Hidden},
        {"image with a body", image, QStringLiteral("see https://x.test"), BodyShown::Linked},
        {"no card", MessageCard{}, QStringLiteral("hi"), BodyShown::Linked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bubbleBody(c.card, c.body), c.shown);
    }
    // Without a host the first line carries no " · " part.
    EXPECT_EQ(linkCardLines(link),
              (QStringList{QStringLiteral("🔗 Vazez find"), QStringLiteral("Benchmade Bugout"),
                           QStringLiteral("Vazez ~$130 used"), QStringLiteral("Open listing →")}));
    // An empty title and a value rounding to 0 each drop their line, leaving the heading with its
    // host and the closing line.
    const MessageCard hosted = messageCard(
        Json::parse(R"({"type":"link","url":"https://e.test/1","host":"ebay.com","title":"","value":0.2})"));
    EXPECT_EQ(linkCardLines(hosted),
              (QStringList{QStringLiteral("🔗 Vazez find · ebay.com"), QStringLiteral("Open listing →")}));
    // The title member is absent here, which is what brings the fallback.
    EXPECT_EQ(itemCardTitle(messageCard(Json::parse(R"({"type":"knife","token":"t"})"))),
              QStringLiteral("A knife"));
}

TEST(ConversationView, ValuesFromPeersEnterInAppPathsAsOneSegment) {
    // The space, "?" and "#" become %20, %3F and %23, so a value cannot start a query or a
    // fragment of its own.
    EXPECT_EQ(inAppPath(QStringLiteral("/k/"), QStringLiteral("abc 1?#")),
              QStringLiteral("/k/abc%201%3F%23"));
    EXPECT_EQ(inAppPath(QStringLiteral("/u/"), QStringLiteral("ann")), QStringLiteral("/u/ann"));
    // ".." is refused without any slash, and "a/b" without any dots, so each rule is proved on its
    // own. The last two values are the empty and the blank one.
    for (const QString& bad : {QStringLiteral("../admin"), QStringLiteral("a/b"), QStringLiteral(".."),
                               QStringLiteral("a\\b"), QString(), QStringLiteral("  ")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(inAppPath(QStringLiteral("/k/"), bad), std::nullopt);
    }
}

TEST(ConversationView, PhotoExtensionAndPictureRoutes) {
    EXPECT_EQ(messagePhotoExtension(QStringLiteral("/tmp/a.PNG")), QStringLiteral("png"));
    // Only the end of the path counts, so a ".png" in the middle does not make it a png.
    EXPECT_EQ(messagePhotoExtension(QStringLiteral("/tmp/a.png.jpeg")), QStringLiteral("jpg"));
    EXPECT_EQ(messagePhotoExtension(QStringLiteral("/tmp/a.webp")), QStringLiteral("jpg"));

    // The project's address includes a port, and the storage rows share that origin, so it is
    // their paths that decide the route.
    const QUrl project(QStringLiteral("http://127.0.0.1:54321"));
    struct Case {
        QString url;
        ThreadPictureRoute route;
    };
    // The first and third rows name the same bucket: the public form maps to MemberMedia, while
    // the signed form is refused. The tracker row has a web scheme, so its refusal must come from
    // the address checks; the "file:" row has none.
    const std::vector<Case> cases{
        {QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/knife-covers/"
                        "0d9c1d5e-4a59-4f1a-9d39-3a7c3ad3b7f1/messages/a.jpg"),
         ThreadPictureRoute::MemberMedia},
        {QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/catalog/a.jpg"),
         ThreadPictureRoute::Direct},
        {QStringLiteral("http://127.0.0.1:54321/storage/v1/object/sign/knife-covers/u/a.jpg?token=x"),
         ThreadPictureRoute::Refused},
        {QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/mirrored/a.jpg"),
         ThreadPictureRoute::Refused},
        {QStringLiteral("https://tracker.test/pixel.gif"), ThreadPictureRoute::Refused},
        {QStringLiteral("file:///etc/passwd"), ThreadPictureRoute::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(threadPictureRoute(c.url, project), c.route);
    }
}

TEST(ConversationView, TitleRecipientsAndHint) {
    using Header = AsyncValue<std::optional<ConversationHeader>>;
    const Header loading = Header::loading();
    const Header failed = Header::error(std::make_exception_ptr(std::runtime_error("x")));
    // Loaded, but with no header: isData is true while the optional inside is empty.
    const Header none = Header::data(std::nullopt);
    // The fields are given in order, recipients first and then the title.
    const Header titled =
        Header::data(ConversationHeader{QStringLiteral("Ann, Ben"), QStringLiteral("Trade talk")});
    const Header untitled = Header::data(ConversationHeader{QStringLiteral("@ann"), std::nullopt});
    // A header that exists with both fields absent, which must read like a missing one.
    const Header alone = Header::data(ConversationHeader{std::nullopt, std::nullopt});
    // The title falls back to the same word for loading and failure, whereas the recipients line
    // below tells the two apart.
    EXPECT_EQ(conversationTitle(loading), QStringLiteral("Conversation"));
    EXPECT_EQ(conversationTitle(failed), QStringLiteral("Conversation"));
    EXPECT_EQ(conversationTitle(titled), QStringLiteral("Trade talk"));
    EXPECT_EQ(conversationTitle(untitled), QStringLiteral("@ann"));
    EXPECT_EQ(recipientsLine(loading), QStringLiteral("Loading recipients…"));
    EXPECT_EQ(recipientsLine(failed), QStringLiteral("Recipients unavailable"));
    EXPECT_EQ(recipientsLine(none), QStringLiteral("Recipients unavailable"));
    EXPECT_EQ(recipientsLine(alone), QStringLiteral("Recipients unavailable"));
    EXPECT_EQ(recipientsLine(titled), QStringLiteral("To: Ann, Ben"));
    // The expected text is the linuxDesktop wording of composerHint; its windows wording differs.
    EXPECT_EQ(composerHint(true), QStringLiteral("Message… (Ctrl+Enter to send)"));
}

} // namespace
} // namespace dadav
