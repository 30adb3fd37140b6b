// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace dadav {

class ProviderContainer;

// What the error panel says: offline, the one notice whatever went wrong (nothing the member can
// retry helps then); online, the screen's own sentence.
enum class ErrorStateIcon { Offline, Error };

struct ErrorStateContent {
    ErrorStateIcon icon = ErrorStateIcon::Error;
    QString text;
    bool retryEnabled = true;

    friend bool operator==(const ErrorStateContent&, const ErrorStateContent&) = default;
};

inline const QString kErrorStateOfflineText = QStringLiteral("This feature needs an internet connection.");
inline const QString kErrorStateDefaultMessage = QStringLiteral("Something went wrong. Please try again.");
// The area every panel logs its failure under.
inline const QString kErrorStateLogArea = QStringLiteral("User-facing provider load failed");

[[nodiscard]] ErrorStateContent errorStateContent(bool online, const QString& message);

struct ErrorStateOptions {
    // A one-line row inside a list or card instead of a centred block.
    bool compact = false;
    std::exception_ptr error;
    std::optional<QString> stackTrace;
    // What Retry does; as a rule it invalidates the provider that failed.
    std::function<void()> onRetry;
    // Shown while online, in the form "Couldn't load your sales.".
    QString message = kErrorStateDefaultMessage;
};

// The panel a screen shows when loading its data failed. It follows the window's online flag, logs
// the failure each time it renders, and offers Retry only while online.
// Keys: "errorState" (the panel), "errorStateIcon", "errorStateText", "errorStateRetry".
class ErrorState final : public QWidget {
    Q_OBJECT

public:
    ErrorState(ProviderContainer& container, ErrorStateOptions options, QWidget* parent = nullptr);

    [[nodiscard]] const ErrorStateContent& content() const { return m_content; }

private:
    void render(bool online);
    void retry();

    ProviderContainer& m_container;
    ErrorStateOptions m_options;
    ErrorStateContent m_content;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_retry = nullptr;
};

} // namespace dadav
