// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_repository.h"

#include "core/api/api_client.h"
#include "core/async/timeout.h"
#include "core/backend/backend_client.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/session_providers.h"
#include "core/backend/storage_bucket.h"
#include "core/http/http_errors.h"

#include <utility>

namespace dadav {

namespace {

// Paths on the web API, resolved by `ApiClient`. Both are used solely through `request`, which
// brackets the exchange with account checks and turns transport and status failures into a
// `LoanException`.
const QString kLoansPath = QStringLiteral("/api/loans");
const QString kFriendsPath = QStringLiteral("/api/friends");

// Reads a body that may be anything, such as an HTML error page from a proxy. Malformed JSON and
// valid JSON that is not an object, for example a bare list, both give an empty result, so callers
// have one case to handle and a bad error body cannot hide the failure it came with.
std::optional<Json> objectBody(const QByteArray& bytes) {
    try {
        Json body = parseJson(bytes);
        if (body.is_object())
            return body;
    } catch (const JsonFormatError&) {
    }
    return std::nullopt;
}

// A required text of a list entry; anything else is a malformed answer.
QString entryText(const Json& entry, const char* key) {
    return json::text(entry, key);
}

} // namespace

LoansRepository::LoansRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<BackendClient> backend,
                                 QString userId)
    : m_api(std::move(api))
    , m_backend(std::move(backend))
    , m_userId(std::move(userId)) {}

QUrl LoansRepository::projectUrl() const {
    return m_backend->config().url;
}

// Fails with 401 when the repository was disposed, when nobody is signed in, or when the signed-in
// member is not the one given at construction. The test for a missing member has to stand before
// the comparison, which dereferences it.
void LoansRepository::checkAccount() const {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (m_cancel.isCancelled() || !member || *member != m_userId)
        throw LoanException(loan_text::kSignInToManage, 401, false);
}

// Cancelling is permanent for this object, as `checkAccount` reads the same token and refuses
// every later call. `request` also hands the token to the HTTP layer. Uploads and reads of
// `knives` are not given it, so they notice a disposal at their next account check.
void LoansRepository::dispose() {
    m_cancel.cancel(QStringLiteral("Account changed or Loans closed"));
}

// Sends a POST when there is a body and a GET otherwise. The parameters are taken by value because
// the coroutine can outlive the caller's expression, and references to temporaries would dangle
// after the first suspension.
QCoro::Task<Json> LoansRepository::request(QString path, std::optional<Json> body,
                                           QList<QPair<QString, QString>> query) {
    checkAccount();
    HttpRequest request =
        ApiClient::request(body ? "POST" : "GET", path, body ? HttpBody(*body) : HttpBody());
    // Keys and values are encoded one by one before being joined, so an `&` or `=` inside a value
    // cannot split it: an id of "a&b" is sent as "id=a%26b". Strict mode then takes the string as
    // already encoded.
    if (!query.isEmpty()) {
        QStringList parts;
        for (const auto& [key, value] : query)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
        request.url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    }
    request.headers.set("Content-Type", "application/json");
    request.cancel = m_cancel;
    // A local share of the client keeps it alive while the coroutine is suspended.
    const std::shared_ptr<ApiClient> api = m_api;
    HttpResponse response;
    try {
        response = co_await api->http().send(std::move(request));
    } catch (const ApiAccountGuardException&) {
        // Handlers are tried from top to bottom, so this one has to precede the one for
        // `ApiException` for a guard failure to leave with its own type.
        throw;
    } catch (const ApiException& e) {
        // A failed exchange fails as it is, even after a change of member: nothing of it is shown.
        if (e.status() == 0)
            throw LoanException(loan_text::kCouldNotConnect, 0, true);
        throw loanFailure(e.status(), e.body());
    } catch (const HttpStatusException& e) {
        // Here the body is still raw bytes, so it is parsed first. A body that is not an object
        // leaves `loanFailure` to judge by the status alone.
        throw loanFailure(e.status(), objectBody(e.body()));
    } catch (const HttpException&) {
        throw LoanException(loan_text::kCouldNotConnect, 0, true);
    } catch (const TimeoutError&) {
        throw LoanException(loan_text::kCouldNotConnect, 0, true);
    }
    // The member may have changed while the request was under way. Checking before the response is
    // looked at keeps an answer for the previous account from being returned.
    checkAccount();
    if (!response.isSuccess())
        throw loanFailure(response.status, objectBody(response.body));
    // A success status with an unreadable body leaves the outcome of a write unknown. It is
    // therefore reported as retry-only, so the same request can be repeated to learn the result.
    std::optional<Json> answer = objectBody(response.body);
    if (!answer)
        throw LoanException(loan_text::kCouldNotConfirmResponse, 0, true);
    co_return std::move(*answer);
}

QCoro::Task<LoanPage> LoansRepository::list(QString state, QString direction, int offset,
                                            std::optional<QString> id) {
    QList<QPair<QString, QString>> query = {{QStringLiteral("state"), state},
                                            {QStringLiteral("direction"), direction},
                                            {QStringLiteral("offset"), QString::number(offset)}};
    if (id)
        query.append({QStringLiteral("id"), *id});
    const Json answer = co_await request(kLoansPath, std::nullopt, std::move(query));
    LoanPage page = LoanPage::fromJson(answer);
    // `checkAccount` compares local session state, while this compares whom the server took the
    // caller for. The two can differ if the session changed around the request, and the page would
    // then hold another member's loans.
    if (page.viewerId != m_userId)
        throw LoanException(loan_text::kSignInToSee, 401, false);
    co_return page;
}

QCoro::Task<Loan> LoansRepository::byId(QString id) {
    LoanPage page = co_await list(QStringLiteral("all"), QStringLiteral("all"), 0, id);
    if (page.items.empty())
        throw LoanException(loan_text::kNoLongerAvailable, 404, false);
    // An id names one loan, so a second item means the filter was not applied. Picking the first
    // would risk showing or changing the wrong loan.
    if (page.items.size() > 1)
        throw JsonFormatError("items", "more than one loan for one id");
    co_return std::move(page.items.front());
}

QCoro::Task<void> LoansRepository::save(Json body) {
    const Json answer = co_await request(kLoansPath, std::move(body), {});
    const Json* ok = json::member(answer, "ok");
    // The type is tested before the value is read, because `get<bool>` throws on a non-boolean. A
    // missing, non-boolean or false "ok" is treated like a lost answer and may be retried with the
    // same body.
    if (!ok || !ok->is_boolean() || !ok->get<bool>())
        throw LoanException(loan_text::kCouldNotConfirmSave, 0, true);
}

QCoro::Task<QString> LoansRepository::uploadPhoto(QString loanId, QByteArray jpeg) {
    // Checked before anything is sent. A photo of exactly 8,388,608 bytes passes and one byte more
    // fails; an empty one gets the same message.
    if (jpeg.isEmpty() || jpeg.size() > kLoanPhotoMaxBytes)
        throw LoanException(loan_text::kPhotoTooLarge, 0, false);
    checkAccount();
    // A new random name for each upload means that a path is not reused, even for the same loan.
    // That fits both the refusal to overwrite and the long cache time, as the content behind a
    // path does not change.
    const QString path = m_userId + u'/' + loanId + u'/' + newLoanId() + QStringLiteral(".jpg");
    const std::shared_ptr<BackendClient> backend = m_backend;
    UploadOptions options;
    options.contentType = "image/jpeg";
    options.cacheControl = QStringLiteral("31536000");
    options.upsert = false;
    (void)co_await backend->storage(QStringLiteral("knife-covers")).upload(path, std::move(jpeg), options);
    // If the member changed during the upload, the path is withheld, although the file may already
    // be stored.
    checkAccount();
    co_return path;
}

QCoro::Task<std::vector<LoanChoice>> LoansRepository::friends() {
    const Json answer = co_await request(kFriendsPath, std::nullopt, {});
    const Json* list = json::member(answer, "friends");
    if (!list || !list->is_array())
        throw JsonFormatError("friends", "a friends answer needs a list");
    std::vector<LoanChoice> out;
    out.reserve(list->size());
    // One malformed entry fails the whole list instead of being skipped, so a shortened list is
    // not mistaken for the complete one.
    for (const Json& entry : *list) {
        if (!entry.is_object())
            throw JsonFormatError("friends", "a friend must be an object");
        out.push_back({entryText(entry, "id"), entryText(entry, "name")});
    }
    co_return out;
}

QCoro::Task<std::vector<LoanChoice>> LoansRepository::loanableItems() {
    const std::shared_ptr<BackendClient> backend = m_backend;
    std::vector<LoanChoice> out;
    const OrderOptions ascending{.ascending = true, .nullsFirst = false};
    // Ranges include both ends, hence the minus one: rows 0 to 499, then 500 to 999. Ordering by
    // id last makes the order total, so items of equal brand and model cannot trade places between
    // two reads and be repeated or missed. The account is checked around every read, as a long
    // collection takes several.
    for (std::int64_t offset = 0;; offset += kLoanableItemsPage) {
        checkAccount();
        const PostgrestResponse page = co_await backend->from(QStringLiteral("knives"))
                                           .select(QStringLiteral("id,brand,model"))
                                           .eq(QStringLiteral("user_id"), m_userId)
                                           .eq(QStringLiteral("is_archived"), false)
                                           .isNull(QStringLiteral("sold_at"))
                                           .isNull(QStringLiteral("for_sale_at"))
                                           .isNull(QStringLiteral("deleted_at"))
                                           .eq(QStringLiteral("quantity"), 1)
                                           .order(QStringLiteral("brand"), ascending)
                                           .order(QStringLiteral("model"), ascending)
                                           .order(QStringLiteral("id"), ascending)
                                           .range(offset, offset + kLoanableItemsPage - 1)
                                           .execute();
        checkAccount();
        if (!page.data.is_array())
            throw JsonFormatError("knives", "the items must be a list");
        for (const Json& row : page.data) {
            const QString brand = json::textOrNull(row, "brand").value_or(QString());
            const QString model = json::textOrNull(row, "model").value_or(QString());
            // Trimming removes the joining space when one part is missing: no brand and "Mini"
            // give "Mini". With neither part the name is empty.
            out.push_back({json::text(row, "id"), QString(brand + u' ' + model).trimmed()});
        }
        // A page that is not full is the last one. With exactly 1000 items, the third read returns
        // nothing and ends the loop.
        if (page.data.size() < std::size_t(kLoanableItemsPage))
            break;
    }
    co_return out;
}

} // namespace dadav
