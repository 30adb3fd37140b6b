// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crash/crash_envelope.h"
#include "core/crash/crash_report_dsn.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace dadav::crash {

inline constexpr const char* kEmptyEventId = "00000000000000000000000000000000";

// Where envelopes go. Answers the event id the service acknowledged.
class CrashTransport {
public:
    virtual ~CrashTransport() = default;
    [[nodiscard]] virtual QCoro::Task<QString> send(Envelope envelope) = 0;
};

// Posts envelopes to the DSN's ingest address. No cookies, no redirects (a report never follows
// an answer elsewhere). Failures are the HTTP layer's exceptions.
class HttpCrashTransport final : public CrashTransport {
public:
    HttpCrashTransport(QNetworkAccessManager& network, CrashReportDsn dsn, QString client);
    [[nodiscard]] QCoro::Task<QString> send(Envelope envelope) override;

private:
    QPointer<QNetworkAccessManager> m_network;
    CrashReportDsn m_dsn;
    QString m_client;
};

// The last gate before the wire: only "event" items pass, each filtered once more and sent in an
// envelope of its own, one after another. Transactions, sessions, attachments, client reports and
// every other kind are dropped. Answers the last event's id, or 32 zeros when nothing was sent.
class PrivateDiagnosticTransport final : public CrashTransport {
public:
    PrivateDiagnosticTransport(std::unique_ptr<CrashTransport> inner, Json sdk);
    [[nodiscard]] QCoro::Task<QString> send(Envelope envelope) override;

private:
    std::unique_ptr<CrashTransport> m_inner;
    Json m_sdk;
};

} // namespace dadav::crash
