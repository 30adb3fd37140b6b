// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_errors.h"

namespace dadav {

// Binds each failure type to the sentence a member reads, so code that throws one picks a type and
// not a wording. Only the offline write failure takes its text from the caller.
VaultEditConflictException::VaultEditConflictException()
    : VaultException("This piece changed elsewhere.") {}

// The escaped apostrophe must end up as UTF-8 bytes, because message() decodes what() as UTF-8.
VaultLoanConflictException::VaultLoanConflictException()
    : VaultException(
          "Close or cancel this item\u2019s loan in DADAV Loans before selling, listing, transferring or "
          "changing its quantity.") {}

VaultPendingReviewChangedException::VaultPendingReviewChangedException()
    : VaultException(
          "The saved edit changed while you were reviewing it. Nothing was discarded. Review it again.") {}

VaultReviewAccountException::VaultReviewAccountException()
    : VaultException("Sign back into the account that owns this saved edit, then review it again.") {}

VaultAccountMergeBusyException::VaultAccountMergeBusyException()
    : VaultException("Another collection/account operation is in progress. Try again when it finishes.") {}

VaultAccountMergePendingException::VaultAccountMergePendingException()
    : VaultException("Sync pending local edits before merging accounts. Nothing was discarded.") {}

VaultOutboxReadException::VaultOutboxReadException()
    : VaultException("Saved changes could not be read. They are still stored on this device.") {}

// Derives from std::runtime_error directly, so a handler for VaultException does not catch it.
LabelNameTaken::LabelNameTaken()
    : std::runtime_error("Another label already has this name.") {}

// The temporary bytes live until the base constructor has finished, and std::runtime_error keeps
// its own copy of the text.
VaultOfflineWriteException::VaultOfflineWriteException(const QString& message)
    : VaultException(message.toUtf8().constData()) {}

} // namespace dadav
