// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <stdexcept>

namespace dadav {

// The collection's own failures, all of them here. Each has a fixed text (UTF-8 in what()) that
// screens show as it is.
class VaultException : public std::runtime_error {
public:
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }

protected:
    explicit VaultException(const char* text)
        : std::runtime_error(text) {}
};

// The server row changed since the editor read it.
class VaultEditConflictException final : public VaultException {
public:
    VaultEditConflictException();
};

// An open loan blocks the write.
class VaultLoanConflictException final : public VaultException {
public:
    VaultLoanConflictException();
};

// The saved edit under review is gone or was changed meanwhile.
class VaultPendingReviewChangedException final : public VaultException {
public:
    VaultPendingReviewChangedException();
};

// The signed-in member does not own the saved write.
class VaultReviewAccountException final : public VaultException {
public:
    VaultReviewAccountException();
};

// An account merge, a bulk collection job or a collection write is already running.
class VaultAccountMergeBusyException final : public VaultException {
public:
    VaultAccountMergeBusyException();
};

// An account merge was asked for while some member's queue is not empty.
class VaultAccountMergePendingException final : public VaultException {
public:
    VaultAccountMergePendingException();
};

// The outbox file cannot be read or understood; it is left as it is.
class VaultOutboxReadException final : public VaultException {
public:
    VaultOutboxReadException();
};

// A label rename met another of the member's labels with the same name (whatever its letter case).
class LabelNameTaken final : public std::runtime_error {
public:
    LabelNameTaken();
};

// A vault step that needs a connection or cannot be kept on the device. The text is the whole
// sentence for the member; screens show it unchanged.
class VaultOfflineWriteException final : public VaultException {
public:
    explicit VaultOfflineWriteException(const QString& message);
};

// A collection-table row save stopped because the signed-in account does not own the row or
// changed meanwhile. It carries no text: the table ends its save run and shows nothing.
class CollectionSaveAborted final : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "collection save aborted"; }
};

} // namespace dadav
