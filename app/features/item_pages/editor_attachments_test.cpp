// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's cover and receipt rules on tables: what is kept, converted or refused with which
// sentence; the receipt's stored path and secure name; which row a cover commit keeps as base.
#include "features/item_pages/editor_attachments.h"

#include "testing/run_task.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// "BAD…" cannot be read; "HUGE…" converts to more than 8 MiB, and so does that result again;
// anything else to "JPEG".
QCoro::Task<std::optional<QByteArray>> eaTranscode(QByteArray bytes) {
    if (bytes.startsWith("BAD"))
        co_return std::nullopt;
    // The result is filled with 'j', so when prepareEditorCover passes it back for a second
    // conversion it matches the "jjjj" prefix and comes out too large again.
    if (bytes.startsWith("HUGE") || bytes.startsWith("jjjj"))
        co_return QByteArray(int(kGalleryUnchangedCap) + 1, 'j');
    co_return QByteArray("JPEG");
}

using Outcome = std::variant<PreparedPhoto, QString>;

TEST(EditorAttachments, CoverFilesOnATableOfCauses) {
    // One byte over the cap is the smallest size that triggers conversion, since the check is
    // strictly greater. The 'p' filling matches no special prefix, so the transcoder answers
    // "JPEG".
    const QByteArray over(int(kGalleryUnchangedCap) + 1, 'p');
    struct Case {
        QString name;
        QByteArray bytes;
        Outcome outcome;
    };
    // The refusals take different routes. "old.bmp" reaches the transcoder and fails there, while
    // "scan.tiff" is refused by extension alone. "huge.png" is converted once, for its size.
    // "huge.heic" starts as four bytes, is converted for its format to cap plus one, then
    // converted again for size and is still too large.
    const std::vector<Case> cases = {
        {u"a.jpeg"_s, "jpeg", PreparedPhoto{"jpeg", u"jpg"_s}},
        {u"a.PNG"_s, "png", PreparedPhoto{"png", u"png"_s}},
        {u"phone.heic"_s, "heic", PreparedPhoto{"JPEG", u"jpg"_s}},
        {u"old.bmp"_s, "BAD", photos_text::kCoverUnreadable},
        {u"scan.tiff"_s, "tiff", photos_text::kCoverNotImage},
        {u"noextension"_s, "x", photos_text::kCoverNotImage},
        {u"big.png"_s, over, PreparedPhoto{"JPEG", u"jpg"_s}},
        {u"huge.png"_s, QByteArray("HUGE") + over, editor_attachment_text::kCoverTooLarge},
        {u"huge.heic"_s, "HUGE", editor_attachment_text::kCoverTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::runTask(prepareEditorCover(c.name, c.bytes, eaTranscode)), c.outcome)
            << c.name.toStdString();
}

TEST(EditorAttachments, ReceiptFilesOnATableOfCauses) {
    // One byte over the receipt cap, 15,728,641 in all. It is used with a PDF, which skips
    // conversion, so the size check alone decides that case.
    const QByteArray over(int(kReceiptCap) + 1, 'r');
    struct Case {
        QString name;
        QByteArray bytes;
        Outcome outcome;
    };
    // "bill.heif" and "bill.bmp" go through the transcoder; "bill.jpeg" keeps its bytes and
    // changes only its extension. "bill.docx" is refused before its bytes are looked at.
    const std::vector<Case> cases = {
        {u"bill.pdf"_s, "%PDF", PreparedPhoto{"%PDF", u"pdf"_s}},
        {u"bill.PDF"_s, "BAD", PreparedPhoto{"BAD", u"pdf"_s}}, // a PDF is never converted
        {u"bill.jpeg"_s, "j", PreparedPhoto{"j", u"jpg"_s}},
        {u"bill.heif"_s, "h", PreparedPhoto{"JPEG", u"jpg"_s}},
        {u"bill.bmp"_s, "BAD", photos_text::kCoverUnreadable},
        {u"bill.docx"_s, "d", editor_attachment_text::kReceiptWrongType},
        {u"bill.pdf"_s, over, editor_attachment_text::kReceiptTooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::runTask(prepareEditorReceipt(c.name, c.bytes, eaTranscode)), c.outcome)
            << c.name.toStdString();
    EXPECT_EQ(editorContentType(u"pdf"_s), u"application/pdf"_s);
    EXPECT_EQ(editorContentType(u"jpg"_s), u"image/jpeg"_s);
}

TEST(EditorAttachments, ReceiptPathsUseEightSecureCharacters) {
    QSet<QString> names;
    const QRegularExpression shape(u"^[a-z0-9]{8}$"_s);
    for (int i = 0; i < 200; ++i) {
        const QString name = receiptObjectName();
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        names.insert(name);
    }
    // The set drops repeats, so this tolerates up to four among 200 names. With 36^8, about 2.8
    // trillion, possible names, even one repeat is very unlikely; a generator stuck on a few
    // values would fail.
    EXPECT_GT(names.size(), 195);
    EXPECT_EQ(receiptObjectPath(u"m1"_s, std::nullopt, u"abcd1234"_s, u"pdf"_s), u"m1/drafts/abcd1234.pdf"_s);
    EXPECT_EQ(receiptObjectPath(u"m1"_s, u"k9"_s, u"abcd1234"_s, u"jpg"_s), u"m1/k9/abcd1234.jpg"_s);
}

TEST(EditorAttachments, ACoverCommitKeepsItsRowAsBaseOnlyWhenItMatches) {
    Knife base;
    base.id = u"k1"_s;
    base.userId = u"m1"_s;
    base.updatedAt = u"2026-03-02T08:00:00.000000+00:00"_s;
    // The copy keeps the id and owner and changes only the version, which makes it the matching
    // answer. The two variants below each alter one more field of it, so each of their cases is
    // refused for a single reason.
    Knife returned = base;
    returned.updatedAt = u"2026-03-02T09:00:00.123456+00:00"_s;
    Knife otherOwner = returned;
    otherOwner.userId = u"m2"_s;
    Knife unversioned = returned;
    // This text is present but does not parse as a timestamp, so it tests the parsing rather than
    // a missing version.
    unversioned.updatedAt = u"yesterday"_s;
    struct Case {
        std::optional<Knife> base;
        std::optional<Knife> returned;
        bool queued;
        bool adopts;
    };
    const std::vector<Case> cases = {
        {base, returned, false, true},
        {base, returned, true, false}, // an offline write of the item still waits
        {base, std::nullopt, false, false},
        {std::nullopt, returned, false, false},
        {base, otherOwner, false, false},
        {base, unversioned, false, false},
    };
    // The index is printed on failure because the rows have no names; 0 is the only row expected
    // to be adopted.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(adoptsCoverRow(cases[i].base, cases[i].returned, cases[i].queued), cases[i].adopts) << i;
}

} // namespace
} // namespace dadav
