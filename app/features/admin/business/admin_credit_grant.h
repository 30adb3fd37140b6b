// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

namespace credit_grant_text {
inline const QString kBounds = QStringLiteral("Choose 1\u2013100 credits per member.");
inline const QString kUncertain =
    QStringLiteral("The result could not be confirmed. Some credits may have been granted. Check the credit "
                   "ledger before starting another grant.");
} // namespace credit_grant_text

inline const QString kCreditGrantPath = QStringLiteral("/api/admin/credits/grant-all");

// "Grant credits to all": a dry run counts the recipients of a payload, and only that payload is
// then granted, once for the life of the controller (one per dialog). Its dialog owns it, so an
// answer that arrives after the dialog closed finds nothing to update and is dropped.
class AdminCreditGrant final : public QObject {
    Q_OBJECT

public:
    AdminCreditGrant(ProviderContainer& container, std::function<void()> onGranted,
                     QObject* parent = nullptr);

    // Field edits: each clears the previewed payload and its count.
    void setCredits(const QString& text);
    void setSubject(const QString& text);
    void setMessage(const QString& text);

    QCoro::Task<void> preview();
    QCoro::Task<void> grant();

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool attempted() const { return m_attempted; }
    [[nodiscard]] const std::optional<Json>& previewPayload() const { return m_preview; }
    [[nodiscard]] std::optional<std::int64_t> recipients() const { return m_recipients; }
    [[nodiscard]] const std::optional<Json>& result() const { return m_result; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

    [[nodiscard]] bool fieldsEnabled() const { return !m_busy && !m_attempted; }
    [[nodiscard]] bool canClose() const { return !m_busy; }
    [[nodiscard]] QString closeLabel() const;
    [[nodiscard]] bool previewShown() const { return !m_attempted && !m_preview; }
    [[nodiscard]] bool confirmShown() const { return !m_attempted && m_preview.has_value(); }
    [[nodiscard]] bool confirmEnabled() const { return !m_busy && m_recipients.value_or(0) != 0; }
    // "Ready to grant …" once a count is known, "Granted: …" once the grant answered; else empty.
    [[nodiscard]] QString readyLine() const;
    [[nodiscard]] QString resultLine() const;

Q_SIGNALS:
    void changed();

private:
    void edited();

    ProviderContainer& m_container;
    std::function<void()> m_onGranted;
    QString m_credits;
    QString m_subject;
    QString m_message;
    bool m_busy = false;
    bool m_attempted = false;
    std::optional<Json> m_preview;
    std::optional<std::int64_t> m_recipients;
    std::optional<Json> m_result;
    std::optional<QString> m_error;
};

} // namespace dadav
