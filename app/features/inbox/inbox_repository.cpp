// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/inbox/inbox_repository.h"

#include "core/async/future.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/member_read.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "data/pretty.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <utility>

namespace dadav {

namespace {

// Reads and changes the signed-in member's inbox through PostgREST queries and remote calls, and
// turns the JSON rows into counters and list rows. Each public operation asks for the member's id
// first, so it fails before any request when nobody is signed in. The activity list starts four
// reads together, looks up the people's names in one call, builds the rows and stamps the inbox as
// seen last. These columns leave out message_kind, which messages() adds on its first try and
// drops if the backend lacks it.
const QString kMessageColumns =
    QStringLiteral("id, subject, body, is_admin, sender_id, conversation_id, read_at, created_at");

// An answer that is not an array counts as no rows and not as a failure. The query is taken by
// value so that the coroutine owns it while it is suspended.
QCoro::Task<Json> rowsOf(PostgrestQuery query) {
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.is_array() ? response.data : Json::array();
}

// An id is required, unlike the fields read by textIn(): one missing, null or of another type
// throws, and the whole list fails with it.
QString idOf(const Json& row, std::string_view key = "id") {
    const Json* value = json::member(row, key);
    if (!value || !value->is_string())
        throw FormatError("An inbox row carried no id.");
    return QString::fromStdString(value->get<std::string>());
}

// A missing, null or non-string field gives nullopt, but an empty string comes back as it is, so
// callers that need real text must also test for empty.
std::optional<QString> textIn(const Json& row, std::string_view key) {
    const Json* value = json::member(row, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A display name, else "@" and the handle, else "Someone".
QString nameOf(const Json* profile) {
    if (profile) {
        const std::optional<QString> display = textIn(*profile, "display_name");
        if (display && !display->isEmpty())
            return *display;
        const std::optional<QString> handle = textIn(*profile, "handle");
        if (handle && !handle->isEmpty())
            return QLatin1Char('@') + *handle;
    }
    return QStringLiteral("Someone");
}

// The brand and model come from the `knives` object nested in a reminder row. Two empty strings
// join to a single space, which trimmed() removes, so that case falls back to "An item" as well.
QString itemNameOf(const Json& row) {
    const Json* knife = json::member(row, "knives");
    QStringList parts;
    if (knife && knife->is_object()) {
        for (const std::string_view key : {"brand", "model"}) {
            if (const std::optional<QString> part = textIn(*knife, key))
                parts.append(*part);
        }
    }
    const QString name = parts.join(QLatin1Char(' ')).trimmed();
    return name.isEmpty() ? QStringLiteral("An item") : name;
}

// 42703 is PostgreSQL's code for an undefined column and PGRST204 is PostgREST's for a column not
// in its schema cache. The message must also name message_kind, so that another missing column is
// still reported as an error.
bool isMissingKindColumn(const PostgrestException& e) {
    return (e.code() == QLatin1String("42703") || e.code() == QLatin1String("PGRST204")) &&
           e.message().contains(QLatin1String("message_kind"));
}

int counterIn(const Json& row, std::string_view key) {
    const Json* value = json::member(row, key);
    if (!value || value->is_null())
        return 0;
    // is_number() is true for integers too, so they are handled first and only fractions go
    // through double: 2.9 counts as 2.
    if (value->is_number_integer())
        return static_cast<int>(value->get<std::int64_t>());
    if (value->is_number())
        return static_cast<int>(value->get<double>());
    throw FormatError("An inbox counter was not a number.");
}

} // namespace

InboxCounts inboxCountsFromAnswer(const Json& answer) {
    // The empty test has to come before front(), which is undefined on an empty array.
    if (!answer.is_array() || answer.empty())
        return {};
    const Json& row = answer.front();
    if (!row.is_object())
        throw FormatError("The inbox counts row was not an object.");
    return {.messages = counterIn(row, "messages"),
            .friendRequests = counterIn(row, "friend_requests"),
            .comparisonInvites = counterIn(row, "comparison_invites"),
            .maintenanceDue = counterIn(row, "maintenance_due")};
}

QCoro::Task<InboxCounts> InboxRepository::counts() {
    (void)requireSignedInUserId(*m_backend);
    const PostgrestQuery call = m_backend->rpc(QStringLiteral("get_inbox_counts"), Json::object());
    const PostgrestResponse answer = co_await call.execute();
    co_return inboxCountsFromAnswer(answer.data);
}

// The clock is kept as a plain pointer and not owned, so it must outlive the repository.
InboxRepository::InboxRepository(std::shared_ptr<BackendClient> backend, Clock& clock, int pageRows)
    : m_backend(std::move(backend))
    , m_clock(&clock)
    , m_pageRows(pageRows) {}

QCoro::Task<void> InboxRepository::setMessageRead(QString id, bool read) {
    const QString member = requireSignedInUserId(*m_backend);
    PostgrestQuery write = m_backend->from(QStringLiteral("messages"));
    // Marking as unread writes a JSON null, which activity() reads back as unread. An id that
    // belongs to another member's message matches no row, so nothing changes.
    write.update(Json{{"read_at", read ? Json(m_clock->nowUtc().toIso()) : Json()}})
        .eq(QStringLiteral("id"), id)
        .eq(QStringLiteral("recipient_id"), member);
    (void)co_await write.execute();
}

QCoro::Task<void> InboxRepository::markAllRead() {
    const QString member = requireSignedInUserId(*m_backend);
    PostgrestQuery write = m_backend->from(QStringLiteral("messages"));
    // The filter on empty read_at leaves messages that were already read with their earlier time.
    write.update(Json{{"read_at", m_clock->nowUtc().toIso()}})
        .eq(QStringLiteral("recipient_id"), member)
        .isNull(QStringLiteral("read_at"));
    (void)co_await write.execute();
}

QCoro::Task<void> InboxRepository::deleteMessage(QString id) {
    const QString member = requireSignedInUserId(*m_backend);
    PostgrestQuery write = m_backend->from(QStringLiteral("messages"));
    // The backend applies the same rule as ActivityItem::deletable() to the stored row, so a stale
    // list can't delete a conversation's message: its id then matches no row.
    write.remove()
        .eq(QStringLiteral("id"), id)
        .eq(QStringLiteral("recipient_id"), member)
        .isNull(QStringLiteral("conversation_id"));
    (void)co_await write.execute();
}

QCoro::Task<void> InboxRepository::deleteAll() {
    const QString member = requireSignedInUserId(*m_backend);
    PostgrestQuery write = m_backend->from(QStringLiteral("messages"));
    // With no id to narrow it, these two filters are all that bounds the delete. Without the first
    // it would ask for other members' messages, without the second for conversation threads.
    write.remove().eq(QStringLiteral("recipient_id"), member).isNull(QStringLiteral("conversation_id"));
    (void)co_await write.execute();
}

QCoro::Task<Json> InboxRepository::messages(QString member) {
    // Builds a fresh query for each try, so both tries share the same filter, order and limit and
    // differ only in their columns.
    auto query = [&](const QString& columns) {
        PostgrestQuery q = m_backend->from(QStringLiteral("messages"));
        q.select(columns)
            .eq(QStringLiteral("recipient_id"), member)
            .order(QStringLiteral("created_at"), {.ascending = false})
            .limit(50);
        return q;
    };
    try {
        // The await must stay inside the try, because a missing column is only reported once the
        // query runs.
        co_return co_await rowsOf(query(kMessageColumns + QStringLiteral(", message_kind")));
    } catch (const PostgrestException& e) {
        // A backend without the kind column still lists the messages.
        if (!isMissingKindColumn(e))
            throw;
    }
    // The second try stands after the handler because C++ does not allow co_await inside a catch
    // block. Its rows have no message_kind, so those items carry no messageKind.
    co_return co_await rowsOf(query(kMessageColumns));
}

QCoro::Task<std::vector<ActivityItem>> InboxRepository::activity(bool markRead) {
    // The member and the day are fixed before the first suspension, so the filters and the later
    // stamp all use the same id even if the session changes during the load.
    const QString member = requireSignedInUserId(*m_backend);
    const QString today = utcToday(*m_clock);

    PostgrestQuery friendships = m_backend->from(QStringLiteral("friendships"));
    friendships.select(QStringLiteral("id, requester_id, created_at"))
        .eq(QStringLiteral("addressee_id"), member)
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .order(QStringLiteral("created_at"), {.ascending = false});
    PostgrestQuery comparisons = m_backend->from(QStringLiteral("vault_comparisons"));
    comparisons.select(QStringLiteral("id, initiator_id, created_at"))
        .eq(QStringLiteral("partner_id"), member)
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .order(QStringLiteral("created_at"), {.ascending = false});
    PostgrestQuery reminders = m_backend->from(QStringLiteral("maintenance_reminders"));
    // `knives(brand, model)` nests the related row under "knives", where itemNameOf() looks for
    // it. With the earliest due date first, the limit of 50 keeps the longest overdue reminders.
    reminders.select(QStringLiteral("id, knife_id, action_type, next_due, knives(brand, model)"))
        .eq(QStringLiteral("user_id"), member)
        .eq(QStringLiteral("enabled"), true)
        .lte(QStringLiteral("next_due"), today)
        .order(QStringLiteral("next_due"), {.ascending = true})
        .limit(50);

    // The four reads run at once; the first failure fails the list.
    const SharedFuture<Json> messageRows = share(messages(member));
    const SharedFuture<Json> friendRows = share(allPages(std::move(friendships), m_pageRows));
    const SharedFuture<Json> comparisonRows = share(allPages(std::move(comparisons), m_pageRows));
    const SharedFuture<Json> reminderRows = share(rowsOf(std::move(reminders)));
    // The results are awaited in this fixed order, so if several reads fail, the error thrown is
    // that of the first failed one here, not of the one that failed earliest.
    const Json friends = co_await friendRows;
    const Json mail = co_await messageRows;
    const Json invites = co_await comparisonRows;
    const Json due = co_await reminderRows;

    // Each id is asked for once: a person with both a friend request and a message gives one
    // entry.
    QStringList ids;
    const auto collect = [&](const std::optional<QString>& id) {
        if (id && !id->isEmpty() && !ids.contains(*id))
            ids.append(*id);
    };
    for (const Json& row : friends)
        collect(textIn(row, "requester_id"));
    for (const Json& row : invites)
        collect(textIn(row, "initiator_id"));
    for (const Json& row : mail) {
        const Json* admin = json::member(row, "is_admin");
        // Staff messages show a fixed team name, so their sender needs no profile.
        if (!(admin && admin->is_boolean() && admin->get<bool>()))
            collect(textIn(row, "sender_id"));
    }
    QHash<QString, Json> profiles;
    // With nobody to look up, the remote call is skipped.
    if (!ids.isEmpty()) {
        Json list = Json::array();
        for (const QString& id : ids)
            list.push_back(id.toStdString());
        const PostgrestQuery lookup =
            m_backend->rpc(QStringLiteral("related_profiles"), Json{{"p_ids", std::move(list)}});
        const PostgrestResponse answer = co_await lookup.execute();
        // Unlike rowsOf(), this does not take a wrong answer for an empty one, which would quietly
        // show everyone as "Someone".
        if (!answer.data.is_array())
            throw FormatError("The profile lookup did not answer a list.");
        for (const Json& row : answer.data) {
            if (const std::optional<QString> id = textIn(row, "id"))
                profiles.insert(*id, row);
        }
    }
    // The pointer refers to a value inside `profiles`, so the hash must not change while it is in
    // use. A missing id or a person absent from the answer gives null, which nameOf() turns into
    // "Someone".
    const auto profileOf = [&](const std::optional<QString>& id) -> const Json* {
        const auto found = id ? profiles.constFind(*id) : profiles.constEnd();
        return found == profiles.constEnd() ? nullptr : &*found;
    };

    std::vector<ActivityItem> items;
    for (const Json& row : friends) {
        items.push_back({.type = ActivityType::friendRequest,
                         .id = idOf(row),
                         .subject = nameOf(profileOf(textIn(row, "requester_id"))),
                         .subtitle = QStringLiteral("wants to connect"),
                         .route = QStringLiteral("/messages/friends"),
                         .createdAt = textIn(row, "created_at")});
    }
    for (const Json& row : mail) {
        const Json* admin = json::member(row, "is_admin");
        const bool staff = admin && admin->is_boolean() && admin->get<bool>();
        const std::optional<QString> subject = textIn(row, "subject");
        const std::optional<QString> conversation = textIn(row, "conversation_id");
        const Json* readAt = json::member(row, "read_at");
        // A message's body is always set, to an empty string if the row has none, while the other
        // kinds leave it unset. A missing read_at counts as unread, just like a null one.
        ActivityItem item{
            .type = ActivityType::message,
            .id = idOf(row),
            .subject = subject && !subject->isEmpty()
                           ? *subject
                           : (staff ? QStringLiteral("Message from DADAV") : QStringLiteral("Message")),
            .subtitle = QStringLiteral("from ") +
                        (staff ? QStringLiteral("DADAV Team") : nameOf(profileOf(textIn(row, "sender_id")))),
            .body = textIn(row, "body").value_or(QString()),
            .createdAt = textIn(row, "created_at"),
            .unread = !readAt || readAt->is_null(),
            .isAdmin = staff,
            .messageKind = textIn(row, "message_kind"),
            .conversationId = conversation};
        // Only a member's message in a conversation opens a thread. Staff messages get no route
        // even when they carry a conversation id.
        if (!staff && conversation)
            item.route = QStringLiteral("/messages/") + *conversation;
        items.push_back(std::move(item));
    }
    for (const Json& row : invites) {
        items.push_back({.type = ActivityType::comparisonInvite,
                         .id = idOf(row),
                         .subject = nameOf(profileOf(textIn(row, "initiator_id"))),
                         .subtitle = QStringLiteral("invited you to compare vaults"),
                         .route = QStringLiteral("/messages/friends"),
                         .createdAt = textIn(row, "created_at")});
    }
    for (const Json& row : due) {
        const std::optional<QString> nextDue = textIn(row, "next_due");
        // Without a due date the trailing space is trimmed and the subtitle ends in "due". A
        // reminder without a knife_id throws, since its route can't be built.
        items.push_back(
            {.type = ActivityType::maintenance,
             .id = idOf(row),
             .subject = itemNameOf(row),
             .subtitle = QString(pretty(textIn(row, "action_type")) + QStringLiteral(" · due ") +
                                 nextDue.value_or(QString()))
                             .trimmed(),
             .route = QStringLiteral("/vault/") + idOf(row, "knife_id") + QStringLiteral("/maintenance"),
             .createdAt = nextDue});
    }

    // The stamp comes after all rows are built, so a failed read or a malformed row leaves
    // alerts_seen_at as it was. A failed stamp in turn fails the whole call, and the finished list
    // is not returned.
    if (markRead) {
        PostgrestQuery stamp = m_backend->from(QStringLiteral("profiles"));
        stamp.update(Json{{"alerts_seen_at", m_clock->nowUtc().toIso()}}).eq(QStringLiteral("id"), member);
        const PostgrestResponse stamped = co_await stamp.execute();
        (void)stamped;
    }
    co_return items;
}

// Watching the backend client builds a new repository when the client changes. The clock and the
// page size keep their defaults.
const Provider<std::shared_ptr<InboxRepository>> inboxRepositoryProvider(
    [](Ref& ref) { return std::make_shared<InboxRepository>(ref.watch(supabaseProvider)); },
    {.name = "inboxRepositoryProvider"});

const FutureProvider<InboxCounts> inboxCountsProvider(
    [](Ref& ref) -> QCoro::Task<InboxCounts> {
        // Watching the id makes a change of member reload the counters, and returning here keeps
        // counts() from throwing when nobody is signed in.
        if (!ref.watch(currentUserIdProvider))
            co_return InboxCounts{};
        // The local shared_ptr keeps the repository alive while counts() is suspended, even if the
        // provider replaces it meanwhile.
        const std::shared_ptr<InboxRepository> repository = ref.watch(inboxRepositoryProvider);
        co_return co_await repository->counts();
    },
    {.name = "inboxCountsProvider"});

// The final `true` is activity()'s markRead, so refreshing this provider also writes to the
// member's profile and is not a plain read.
const FutureProvider<std::vector<ActivityItem>> inboxActivityProvider(
    [](Ref& ref) { return memberRead(ref, inboxRepositoryProvider, &InboxRepository::activity, true); },
    {.name = "inboxActivityProvider"});

} // namespace dadav
