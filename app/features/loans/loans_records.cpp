// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_records.h"

#include "core/media/member_media.h"
#include "data/device_ids.h"
#include "data/pretty.h"

#include <utility>

namespace dadav {

namespace {

// Brand and model may arrive as any JSON value; a text is taken as it is, null as empty.
QString looseText(const Json& object, const char* key) {
    const Json* value = json::member(object, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // A number or a list becomes text too, so an unexpected type in these two keys doesn't make
    // title() fail.
    return jsonValueText(*value, QStringLiteral(", "));
}

// Removes every trailing slash, since callers append paths that begin with one.
QString projectBase(const QUrl& project) {
    QString base = project.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace

// The base class is initialised first, so it copies the text before message is moved into
// m_message.
LoanException::LoanException(QString message, int status, bool retryOnly)
    : std::runtime_error(message.toStdString())
    , m_message(std::move(message))
    , m_status(status)
    , m_retryOnly(retryOnly) {}

// The pointer must hold an exception, because rethrowing a null one is undefined; run() calls this
// inside a catch block, where one is current.
QString loanFailureMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LoanException& e) {
        return e.message();
    } catch (...) {
        return loan_text::kUnavailable;
    }
}

// A 503 with only a "message" keeps that text and is retry-only; a 400 with "retryOnly": true is
// retry-only as well. Keys of the wrong type are ignored, leaving the defaults.
LoanException loanFailure(int status, const std::optional<Json>& body) {
    QString message = loan_text::kUnavailable;
    bool retryOnly = status >= 500;
    if (body && body->is_object()) {
        const auto m = body->find("message");
        if (m != body->end() && m->is_string())
            message = QString::fromStdString(m->get<std::string>());
        const auto r = body->find("retryOnly");
        if (r != body->end() && r->is_boolean())
            retryOnly = r->get<bool>();
    }
    return LoanException(message, status, retryOnly);
}

Loan::Loan(const Json& json, QString viewerId)
    : m_json(json)
    , m_viewerId(std::move(viewerId)) {
    if (!m_json.is_object())
        throw JsonFormatError("items", "a loan must be an object");
    // Read only for the exception: a loan lacking one of these keys fails here, not later in a
    // getter such as state() or today().
    for (const char* key : {"id", "state", "loaned_at", "loan_today", "updated_at"})
        (void)json::text(m_json, key);
    // A missing or null side id also counts as not the viewer, so the note is dropped then too.
    // Clearing it in m_json keeps it out of json() as well as the getters.
    if (!sideIsViewer("lender_user_id"))
        m_json["lender_note"] = nullptr;
    if (!sideIsViewer("borrower_user_id"))
        m_json["borrower_note"] = nullptr;
}

QString Loan::text(const char* key) const {
    return json::text(m_json, key);
}

// A value that isn't a string counts as absent instead of failing, unlike text().
std::optional<QString> Loan::optionalText(const char* key) const {
    const Json* value = json::member(m_json, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// A side without an id matches nobody, not even an empty viewer id.
bool Loan::sideIsViewer(const char* key) const {
    const std::optional<QString> side = optionalText(key);
    return side && *side == m_viewerId;
}

QString Loan::timezone() const {
    return optionalText("loan_timezone").value_or(QStringLiteral("UTC"));
}

bool Loan::live() const {
    const QString s = state();
    return s == u"active" || s == u"pending";
}

bool Loan::canAccept() const {
    return state() == u"pending" && borrower();
}

// The creator may cancel even when recorded as the borrower, while canAccept() asks for the
// borrower alone.
bool Loan::canCancel() const {
    return state() == u"pending" && (lender() || creator());
}

bool Loan::canReturn() const {
    return state() == u"active" && (lender() || borrower());
}

bool Loan::canEditDetails() const {
    return live() && (lender() || creator());
}

// The server's flag can only narrow canEditDetails(): true doesn't open renaming on a closed loan,
// and a missing or non-boolean flag refuses it.
bool Loan::canRename() const {
    const Json* flag = json::member(m_json, "can_edit_counterparty_label");
    return canEditDetails() && flag && flag->is_boolean() && flag->get<bool>();
}

QString Loan::stateName() const {
    return pretty(state());
}

bool Loan::overdue() const {
    const std::optional<QString> due = dueAt();
    // Comparing as text follows date order only while both are written year-month-day at fixed
    // width: "2026-12-09" is before "2026-12-10". A loan due today isn't overdue.
    return live() && due && *due < today();
}

QString Loan::counterparty() const {
    // A viewer who isn't the lender gets the lender's label, including a creator who is on neither
    // side.
    return optionalText(lender() ? "borrower_label" : "lender_label").value_or(loan_text::kMember);
}

QString Loan::title() const {
    return QString(looseText(m_json, "item_brand") + u' ' + looseText(m_json, "item_model")).trimmed();
}

std::optional<QString> Loan::photoUrl(const QUrl& project) const {
    const std::optional<QString> path = optionalText("item_photo_path");
    std::optional<QString> candidate;
    // A private path is joined as it stands and must be recognised by privateMediaPath(). If it
    // isn't, the answer is none, with no fallback to item_photo_url.
    if (path && path->startsWith(u"private-media/")) {
        const QString url = projectBase(project) + QStringLiteral("/storage/v1/object/public/") + *path;
        if (privateMediaPath(url, project))
            return url;
        return std::nullopt;
    }
    if (!path) {
        candidate = optionalText("item_photo_url");
    } else {
        // Each piece is encoded by itself so the slashes stay separators: "a b/c.jpg" becomes
        // "a%20b/c.jpg".
        QStringList pieces;
        for (const QString& piece : path->split(u'/'))
            pieces << QString::fromLatin1(QUrl::toPercentEncoding(piece));
        candidate = projectBase(project) + QStringLiteral("/storage/v1/object/public/knife-covers/") +
                    pieces.join(u'/');
    }
    if (!candidate)
        return std::nullopt;
    // Applies to the server's own item_photo_url and the built cover address alike, so a project
    // address that isn't https yields no cover photo.
    const QUrl url(*candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https")
        return std::nullopt;
    return candidate;
}

LoanPage LoanPage::fromJson(const Json& answer) {
    if (!answer.is_object())
        throw JsonFormatError("", "a loans page must be an object");
    LoanPage page;
    // Read before the items, because every Loan needs the viewer id to decide which private note
    // to drop.
    page.viewerId = json::text(answer, "viewer_id");
    const Json* more = json::member(answer, "has_more");
    // A missing or non-boolean flag means no further page, which stops canNext().
    page.hasMore = more && more->is_boolean() && more->get<bool>();
    const Json* items = json::member(answer, "items");
    if (!items || !items->is_array())
        throw JsonFormatError("items", "a loans page needs a list of items");
    page.items.reserve(items->size());
    // One malformed item throws out of the loop and fails the whole page; no shortened list is
    // returned.
    for (const Json& item : *items)
        page.items.emplace_back(item, page.viewerId);
    return page;
}

// "  a " becomes "a", and "   " becomes null.
Json loanTrimmedText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

// Text passes unchanged, so an empty string stays "" here, where loanTrimmedText() would give
// null.
Json loanTextOrNull(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

QString newLoanId() {
    return uuidV4();
}

} // namespace dadav
