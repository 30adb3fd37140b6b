// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/new_loan_controller.h"

#include "core/async/detached.h"
#include "core/media/image_transcoding.h"
#include "features/loans/loans_repository.h"

#include <QCoroSignal>
#include <QPointer>

#include <utility>

namespace dadav {

namespace {

// The longer edge of a loan photo as it is stored.
constexpr int kLoanPhotoEdge = 1600;

// The validator of a choice dropdown labelled `label`.
std::optional<QString> choiceRefusal(const LoanChoiceLoad& load, const std::optional<QString>& selected,
                                     const QString& label) {
    // Tested first because holds() is false for a failed load too, and "Choose" would be no help
    // with a list that never came.
    if (load.phase == LoanChoiceLoad::Phase::Failed)
        return QStringLiteral("Load ") + label + QStringLiteral(" before saving.");
    // A list still on its way also ends here, so saving waits for it even when an id is already
    // set.
    if (!load.holds(selected))
        return QStringLiteral("Choose ") + label;
    return std::nullopt;
}

} // namespace

// Cuts by code point, not by UTF-16 unit. With max 2, a letter, an emoji and a letter become the
// letter and the emoji, three units long.
QString capLoanText(const QString& text, int max) {
    int characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Checked before the next character is consumed, so a text of exactly `max` characters is
        // returned whole and the cut never splits a surrogate pair.
        if (characters == max)
            return text.left(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++characters;
    }
    return text;
}

// An id counts only while the loaded list contains it, so a selection missing from a reloaded list
// stops being valid.
bool LoanChoiceLoad::holds(const std::optional<QString>& id) const {
    if (!id || phase != Phase::Loaded)
        return false;
    for (const LoanChoice& choice : choices) {
        if (choice.id == *id)
            return true;
    }
    return false;
}

// The loan id is made once here and reused by photo uploads and each save attempt, so a repeated
// save names the same loan. Loading the items starts at once.
NewLoanController::NewLoanController(std::shared_ptr<LoansRepository> repository,
                                     std::optional<QString> knife, Services services, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_knife(std::move(knife))
    , m_services(std::move(services))
    , m_loanId(newLoanId())
    , m_knifeId(m_knife) {
    // A transcoder passed in by the caller is kept; this is only the fallback.
    if (!m_services.transcode) {
        m_services.transcode = [](QByteArray bytes) {
            return transcodeToJpeg(std::move(bytes), kLoanPhotoEdge);
        };
    }
    runDetached(loadItems(), QStringLiteral("loan items"));
}

// Saving is tested before retry, because both flags are set while a retry is running.
QString NewLoanController::saveText() const {
    if (m_saving)
        return QStringLiteral("Saving\u2026");
    if (m_retryOnly)
        return QStringLiteral("Retry save");
    if (m_direction == u"out" && m_useFriend)
        return QStringLiteral("Create pending loan");
    return QStringLiteral("Save loan");
}

QString NewLoanController::counterpartyLabel() const {
    return m_direction == u"in" ? QStringLiteral("Lender's name") : QStringLiteral("Borrower's name");
}

// idle() waits on this signal, so code that lowers m_running has to call this afterwards or the
// waiter may sleep on.
void NewLoanController::touch() {
    Q_EMIT changed();
}

void NewLoanController::setDirection(const QString& direction) {
    if (locked() || (direction != u"out" && direction != u"in"))
        return;
    m_direction = direction;
    // Remembers the member's own choice, so that a late, empty item list in loadItems() does not
    // flip the direction.
    m_directionTouched = true;
    touch();
}

// Any id is stored as given; whether it is in the list is decided by validate().
void NewLoanController::setKnifeId(const std::optional<QString>& id) {
    if (locked())
        return;
    m_knifeId = id;
    m_fieldErrors.remove(QStringLiteral("item"));
    touch();
}

void NewLoanController::setUseFriend(bool on) {
    if (locked())
        return;
    m_useFriend = on;
    // Friends are fetched the first time this is turned on. Later toggles keep the result, even a
    // failed one, which then needs retryFriends().
    if (on && !m_friends) {
        m_friends = LoanChoiceLoad{};
        runDetached(loadFriends(), QStringLiteral("loan friends"));
    }
    touch();
}

void NewLoanController::setBorrowerId(const std::optional<QString>& id) {
    if (locked())
        return;
    m_borrowerId = id;
    m_fieldErrors.remove(QStringLiteral("friend"));
    touch();
}

void NewLoanController::setLoanDate(const std::optional<QString>& date) {
    if (locked())
        return;
    m_loanDate = date;
    touch();
}

void NewLoanController::setDueDate(const std::optional<QString>& date) {
    if (locked())
        return;
    m_dueDate = date;
    touch();
}

// The text setters store the capped text without emitting changed, unlike the choice and date
// setters.
void NewLoanController::setBrand(const QString& text) {
    if (!locked())
        m_brand = capLoanText(text, kLoanNameMax);
}

void NewLoanController::setModel(const QString& text) {
    if (!locked())
        m_model = capLoanText(text, kLoanNameMax);
}

void NewLoanController::setCounterparty(const QString& text) {
    if (!locked())
        m_counterparty = capLoanText(text, kLoanNameMax);
}

void NewLoanController::setNotes(const QString& text) {
    if (!locked())
        m_notes = capLoanText(text, kLoanNoteMax);
}

void NewLoanController::removePhoto() {
    if (locked())
        return;
    // The uploaded file stays in storage.
    m_photoBytes.reset();
    m_photoPath.reset();
    touch();
}

// Works even on a locked form. The message stays until a save or an upload starts, or another
// error replaces it.
void NewLoanController::setPhotoFailure(const QString& message) {
    m_error = message;
    touch();
}

// A list of choices as it arrives: loaded, or failed for any reason.
QCoro::Task<LoanChoiceLoad> settledChoices(QCoro::Task<std::vector<LoanChoice>> read) {
    LoanChoiceLoad result;
    try {
        result.choices = co_await std::move(read);
        result.phase = LoanChoiceLoad::Phase::Loaded;
    } catch (...) {
        // Swallowing the exception here lets the callers await without a try block and still reach
        // the line that lowers m_running.
        result.phase = LoanChoiceLoad::Phase::Failed;
    }
    co_return result;
}

QCoro::Task<void> NewLoanController::loadItems() {
    // Turns null if the form is destroyed while the read is pending. After the co_await, members
    // may be reached only through `self`.
    QPointer<NewLoanController> self(this);
    ++m_running;
    // Drops the old list, so during a reload no earlier choice passes validate().
    m_items = LoanChoiceLoad{};
    touch();
    const auto repository = m_repository; // kept for the read, whatever becomes of the form
    LoanChoiceLoad result = co_await settledChoices(repository->loanableItems());
    if (!self)
        co_return;
    // Lowered before touch(), so that idle() sees the new count when the signal wakes it.
    --self->m_running;
    self->m_items = std::move(result);
    // A member with nothing to lend lands on "I borrowed an item".
    if (self->m_items.phase == LoanChoiceLoad::Phase::Loaded && self->m_items.choices.empty() &&
        !self->m_directionTouched && !self->m_knife && !self->locked())
        self->m_direction = QStringLiteral("in");
    self->touch();
}

QCoro::Task<void> NewLoanController::loadFriends() {
    QPointer<NewLoanController> self(this);
    ++m_running;
    // A non-empty m_friends also tells setUseFriend() that loading has begun, so it does not start
    // a second read.
    m_friends = LoanChoiceLoad{};
    touch();
    const auto repository = m_repository;
    LoanChoiceLoad result = co_await settledChoices(repository->friends());
    if (!self)
        co_return;
    --self->m_running;
    self->m_friends = std::move(result);
    self->touch();
}

void NewLoanController::retryItems() {
    if (!locked())
        runDetached(loadItems(), QStringLiteral("loan items"));
}

void NewLoanController::retryFriends() {
    if (!locked())
        runDetached(loadFriends(), QStringLiteral("loan friends"));
}

// Returns refusals by field name, empty when the form may be sent. A lent item must come from the
// loaded list, while a borrowed one needs a typed brand and model.
QMap<QString, QString> NewLoanController::validate() const {
    QMap<QString, QString> refusals;
    if (m_direction == u"out") {
        if (auto refusal = choiceRefusal(m_items, m_knifeId, new_loan_text::kItemLabel))
            refusals.insert(QStringLiteral("item"), *refusal);
        if (m_useFriend) {
            if (auto refusal = choiceRefusal(m_friends.value_or(LoanChoiceLoad{}), m_borrowerId,
                                             new_loan_text::kFriendLabel))
                refusals.insert(QStringLiteral("friend"), *refusal);
        }
    } else {
        // Spaces alone count as empty, in line with the trimming in buildPayload().
        if (m_brand.trimmed().isEmpty())
            refusals.insert(QStringLiteral("brand"), QStringLiteral("Enter Brand"));
        if (m_model.trimmed().isEmpty())
            refusals.insert(QStringLiteral("model"), QStringLiteral("Enter Model"));
    }
    if (asksCounterparty() && m_counterparty.trimmed().isEmpty())
        refusals.insert(QStringLiteral("counterparty"), QStringLiteral("Enter ") + counterpartyLabel());
    return refusals;
}

// The keys depend on the direction, so values left over from the other one are not sent. A photo
// uploaded for a borrowed item is left out once the direction is "out".
Json NewLoanController::buildPayload() const {
    Json data = {{"direction", m_direction.toStdString()},
                 {"loaned_at", loanTextOrNull(m_loanDate)},
                 {"due_at", loanTextOrNull(m_dueDate)},
                 {"note", loanTrimmedText(m_notes)}};
    if (m_direction == u"out") {
        data["knife_id"] = loanTextOrNull(m_knifeId);
        if (m_useFriend)
            data["borrower_id"] = loanTextOrNull(m_borrowerId);
        else
            data["counterparty_label"] = loanTrimmedText(m_counterparty);
    } else {
        data["counterparty_label"] = loanTrimmedText(m_counterparty);
        data["item_brand"] = loanTrimmedText(m_brand);
        data["item_model"] = loanTrimmedText(m_model);
        data["photo_path"] = loanTextOrNull(m_photoPath);
    }
    return Json{{"op", "open"}, {"id", m_loanId.toStdString()}, {"data", std::move(data)}};
}

// Sends the form once and sorts the result into saved, refused or unknown. After an unknown result
// the form is retry-only and repeats the same body.
QCoro::Task<void> NewLoanController::save() {
    if (m_saving || m_uploading)
        co_return;
    // A retry skips validation, since it sends the stored payload and not the current fields.
    if (!m_retryOnly) {
        m_fieldErrors = validate();
        if (!m_fieldErrors.isEmpty()) {
            touch();
            co_return;
        }
        // Dates are compared as text, which matches calendar order only for zero-padded,
        // year-first dates: "2026-12-09" sorts before "2026-12-10". Equal dates pass.
        if (m_loanDate && m_dueDate && *m_dueDate < *m_loanDate) {
            m_error = new_loan_text::kDueBeforeLoan;
            touch();
            co_return;
        }
    }
    // Built once and then kept. The first attempt may have reached the server, so a retry must
    // carry exactly the same content.
    if (!m_pendingPayload)
        m_pendingPayload = buildPayload();
    m_saving = true;
    m_error.reset();
    ++m_running;
    touch();
    QPointer<NewLoanController> self(this);
    const auto repository = m_repository;
    // A local copy, so the body outlives the form if that is destroyed during the request.
    const Json body = *m_pendingPayload;
    std::exception_ptr failure;
    try {
        co_await repository->save(body);
    } catch (...) {
        // Kept for later, because the form must be known to be alive before any of its state is
        // changed.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    --self->m_running;
    self->m_saving = false;
    if (!failure) {
        self->m_saved = true;
        self->touch();
        // With the leave prompt open, navigation is left to close(), which sees m_saved once the
        // prompt is answered.
        if (!self->m_closePromptOpen)
            self->openSavedLoan();
        co_return;
    }
    // The cautious default: an exception that is not a LoanException says nothing about whether
    // the save landed.
    bool mayHaveSaved = true;
    try {
        std::rethrow_exception(failure);
    } catch (const LoanException& e) {
        mayHaveSaved = e.retryOnly();
    } catch (...) {
    }
    // Once set, this stays set. If a lost connection is followed by a 409, the first attempt may
    // still have been saved, so the payload is kept.
    self->m_retryOnly = self->m_retryOnly || mayHaveSaved;
    // After a definite refusal the payload is dropped, so the next save picks up the corrected
    // fields.
    if (!self->m_retryOnly)
        self->m_pendingPayload.reset();
    self->m_error = loanFailureMessage(failure);
    self->touch();
}

void NewLoanController::openSavedLoan() {
    if (m_services.replaceWith)
        m_services.replaceWith(QStringLiteral("/loans/") +
                               QString::fromLatin1(QUrl::toPercentEncoding(m_loanId)));
}

QCoro::Task<void> NewLoanController::uploadPhoto(QByteArray bytes) {
    if (locked())
        co_return;
    // Holds back save() until the upload has settled, so a payload is not built without the new
    // photo path.
    m_uploading = true;
    m_error.reset();
    ++m_running;
    touch();
    QPointer<NewLoanController> self(this);
    // These locals let the transcoding and the upload run to their end even if the form is gone by
    // then.
    const auto repository = m_repository;
    const auto transcode = m_services.transcode;
    const QString loanId = m_loanId;
    std::optional<QString> failure;
    std::optional<QByteArray> jpeg;
    QString path;
    try {
        jpeg = co_await transcode(std::move(bytes));
        // An empty result means that the image could not be read. Throwing sends it down the same
        // path as a failed upload.
        if (!jpeg)
            throw LoanException(new_loan_text::kUnreadablePhoto, 0, false);
        path = co_await repository->uploadPhoto(loanId, *jpeg);
    } catch (...) {
        failure = loanFailureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    --self->m_running;
    self->m_uploading = false;
    // A failed upload leaves an earlier photo in place, both its path and its bytes.
    if (failure) {
        self->m_error = failure;
    } else {
        self->m_photoPath = path;
        self->m_photoBytes = std::move(jpeg);
    }
    self->touch();
}

// Leaves at once when nothing is at stake; during a save, or after one of unknown outcome, it asks
// first.
QCoro::Task<void> NewLoanController::close() {
    if (m_closePromptOpen)
        co_return;
    if (!m_saving && !m_retryOnly) {
        if (m_services.back)
            m_services.back();
        co_return;
    }
    m_closePromptOpen = true;
    touch();
    QPointer<NewLoanController> self(this);
    const auto confirm = m_services.confirmLeave;
    // Without a confirm service the answer is false, and the form stays open unless it has been
    // saved.
    const bool checkLoans = confirm ? co_await confirm() : false;
    if (!self)
        co_return;
    self->m_closePromptOpen = false;
    self->touch();
    // The save may have finished while the prompt was open. The saved loan then opens whatever the
    // member answered.
    if (self->m_saved)
        self->openSavedLoan();
    else if (checkLoans && self->m_services.go)
        self->m_services.go(QStringLiteral("/loans"));
}

// True lets the caller pop the page. False holds it back and leaves the decision to the prompt in
// close().
bool NewLoanController::requestPop() {
    if (!m_saving && !m_retryOnly)
        return true;
    runDetached(close(), QStringLiteral("new loan close"));
    return false;
}

QCoro::Task<void> NewLoanController::idle() {
    QPointer<NewLoanController> self(this);
    // The signal also fires for plain edits, so the count is checked again after every wake-up,
    // and `self` first in case the form has gone.
    while (self && self->m_running > 0)
        co_await qCoro(self.data(), &NewLoanController::changed);
}

} // namespace dadav
