// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/knife_journal.h"

#include "core/backend/backend_client.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>

#include <array>
#include <utility>

namespace dadav {

namespace {

// Reads and changes the signed-in member's journal rows in one backend table. Each repository call
// takes the member's id, builds a query bound to it, waits for the answer and then compares the id
// again before it returns. Rows become entries through the strict fromJson. The providers at the
// end share one repository and offer the list per item; the write calls do not refresh that list,
// so this is up to their caller.
const QString kJournalTable = QStringLiteral("knife_journal");
// fromJson insists on the texts named here, including three that the entry does not keep. Removing
// one of them from the selection would make each row fail.
const QString kJournalColumns =
    QStringLiteral("id, knife_id, user_id, entry_date, body, is_public, created_at");

// The member who started a call must still be the one signed in when its answer arrives.
void requireSameMember(BackendClient& backend, const QString& member) {
    if (signedInUserId(backend) != member)
        throw StateError(QStringLiteral("The signed-in member changed."));
}

} // namespace

// knife_id, user_id and created_at are read just for their check, and their values are discarded.
KnifeJournalEntry KnifeJournalEntry::fromJson(const Json& row) {
    KnifeJournalEntry entry;
    entry.id = json::text(row, "id");
    (void)json::text(row, "knife_id");
    (void)json::text(row, "user_id");
    entry.entryDate = json::text(row, "entry_date");
    entry.body = json::text(row, "body");
    (void)json::text(row, "created_at");
    entry.isPublic = json::flag(row, "is_public");
    return entry;
}

// Tries the text as a date, then as a date with time, whose day is taken as written without a zone
// conversion. Trimming serves the parsing alone: unreadable text goes back untouched. The month
// names come from a fixed table, so the system language does not alter them.
QString journalDisplayDate(const QString& stored) {
    static const std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString text = stored.trimmed();
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (time.isValid())
            date = time.date();
    }
    if (!date.isValid())
        return stored;
    // Months count from 1 and the table from 0: March is 3 and reads index 2.
    return QString::fromLatin1(kMonths[std::size_t(date.month() - 1)]) + u' ' + QString::number(date.day()) +
           QStringLiteral(", ") + QString::number(date.year());
}

KnifeJournalRepository::KnifeJournalRepository(std::shared_ptr<BackendClient> backend)
    : m_backend(std::move(backend)) {}

QCoro::Task<std::vector<KnifeJournalEntry>> KnifeJournalRepository::list(QString knifeId) {
    // Held in a local, so the filter and the check after the wait use the same id even if the
    // session changes meanwhile.
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kJournalTable);
    // The second order key settles entries that share a day.
    query.select(kJournalColumns)
        .eq(QStringLiteral("knife_id"), knifeId)
        .eq(QStringLiteral("user_id"), member)
        .order(QStringLiteral("entry_date"))
        .order(QStringLiteral("created_at"));
    const PostgrestResponse response = co_await query.execute();
    requireSameMember(*m_backend, member);
    // A null answer would otherwise pass through the loop as an empty journal.
    if (!response.data.is_array())
        throw JsonFormatError("knife_journal", "the answer is not a list");
    std::vector<KnifeJournalEntry> entries;
    entries.reserve(response.data.size());
    for (const Json& row : response.data)
        entries.push_back(KnifeJournalEntry::fromJson(row));
    co_return entries;
}

QCoro::Task<void> KnifeJournalRepository::add(QString knifeId, QString entryDate, QString body,
                                              bool isPublic) {
    const QString member = requireSignedInUserId(*m_backend);
    Json row = Json::object();
    row["knife_id"] = knifeId.toStdString();
    row["user_id"] = member.toStdString();
    row["entry_date"] = entryDate.toStdString();
    // The body is trimmed here; its length and the form of the date are taken as the caller gives
    // them.
    row["body"] = body.trimmed().toStdString();
    row["is_public"] = isPublic;
    auto query = m_backend->from(kJournalTable);
    query.insert(std::move(row));
    (void)co_await query.execute();
    // The row is already stored at this point, so a throw reports the member change but does not
    // undo the insert.
    requireSameMember(*m_backend, member);
}

QCoro::Task<void> KnifeJournalRepository::remove(QString id) {
    const QString member = requireSignedInUserId(*m_backend);
    auto query = m_backend->from(kJournalTable);
    // In PostgREST a delete that matches no row is no error, so an unknown id ends quietly.
    query.remove().eq(QStringLiteral("id"), id).eq(QStringLiteral("user_id"), member);
    (void)co_await query.execute();
    requireSameMember(*m_backend, member);
}

QCoro::Task<void> KnifeJournalRepository::setPublic(QString id, bool isPublic) {
    const QString member = requireSignedInUserId(*m_backend);
    Json values = Json::object();
    // The patch names one column, so the date and the body keep their values.
    values["is_public"] = isPublic;
    auto query = m_backend->from(kJournalTable);
    query.update(std::move(values)).eq(QStringLiteral("id"), id).eq(QStringLiteral("user_id"), member);
    (void)co_await query.execute();
    requireSameMember(*m_backend, member);
}

// Watching the client gives a new repository when the client is replaced.
const Provider<std::shared_ptr<KnifeJournalRepository>> knifeJournalRepositoryProvider(
    [](Ref& ref) { return std::make_shared<KnifeJournalRepository>(ref.watch(supabaseProvider)); },
    {.name = "knifeJournalRepositoryProvider"});

const FutureProviderFamily<std::vector<KnifeJournalEntry>, QString> knifeJournalProvider(
    [](Ref& ref, const QString& knifeId) {
        return memberRead(ref, knifeJournalRepositoryProvider, &KnifeJournalRepository::list, knifeId);
    },
    {.name = "knifeJournalProvider", .autoDispose = true});

} // namespace dadav
