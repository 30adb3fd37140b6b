// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The item editor's two assists without their dialogs: a draft read from a pasted product link,
// and the live catalogue search with its debounce and its rule that only the answer for the
// current text is shown. Tests drive them with a manual clock and scripted answers.

#include "core/async/clock.h"
#include "core/json/json.h"
#include "features/identify/identify_result.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class IdentifyRepository;

namespace assist_texts {
inline const QString kImportUnread = QStringLiteral("Couldn't read that page.");
inline const QString kImportFailed = QStringLiteral("Couldn't read that page. Try again.");
inline const QString kSearchFailed = QStringLiteral("Couldn't search the catalog. Try again.");
} // namespace assist_texts

// The link as sent: trimmed, with "https://" in front unless it starts with "http://" or
// "https://" in any case; none for an empty text.
[[nodiscard]] std::optional<QString> normalizedImportUrl(const QString& text);

struct ImportUrlState {
    QString url;
    bool overwrite = false; // "Keep mine" until the member picks "Overwrite"
    bool reading = false;
    std::optional<QString> reason;
};

// The import dialog's state and its one action. An answer that arrives after `close`, or while
// `setActive`'s test says the dialog is not on top, is dropped.
class ImportUrlController final : public QObject {
    Q_OBJECT
public:
    using Import = std::function<QCoro::Task<IdentifyResult>(QString url)>;

    explicit ImportUrlController(Import import, QObject* parent = nullptr);
    explicit ImportUrlController(std::shared_ptr<IdentifyRepository> repository, QObject* parent = nullptr);

    [[nodiscard]] const ImportUrlState& state() const { return m_state; }
    void setUrl(const QString& url) { m_state.url = url; }
    void setOverwrite(bool overwrite);
    void setActive(std::function<bool()> active) { m_active = std::move(active); }
    void close() { m_closed = true; }

    // "Import": reads the page; an identified draft is handed on by `imported`, anything else
    // leaves a reason to show.
    QCoro::Task<void> submit();

Q_SIGNALS:
    void changed();
    // The draft and the overwrite choice of the moment the answer came; the dialog then closes.
    void imported(const Json& draft, bool overwrite);

private:
    [[nodiscard]] bool showing() const { return !m_closed && (!m_active || m_active()); }

    Import m_import;
    ImportUrlState m_state;
    std::function<bool()> m_active;
    bool m_closed = false;
};

struct CatalogSearchState {
    QString query; // the trimmed text
    bool searching = false;
    std::optional<QString> error;
    std::vector<CatalogResult> results;
};

// The catalogue search as the member types: 2 characters or more start a 300 ms timer (one
// pending at a time), fewer clear the area; an answer is shown only while its query is still the
// trimmed text, the dialog is open and on top.
class CatalogSearchController final : public QObject {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<std::vector<CatalogResult>>(QString query)>;
    static constexpr std::chrono::milliseconds kDebounce{300};
    static constexpr qsizetype kMinQuery = 2;

    CatalogSearchController(Search search, Clock& clock, QObject* parent = nullptr);
    CatalogSearchController(std::shared_ptr<IdentifyRepository> repository, Clock& clock,
                            QObject* parent = nullptr);

    [[nodiscard]] const CatalogSearchState& state() const { return m_state; }
    void setText(const QString& text);
    void setActive(std::function<bool()> active) { m_active = std::move(active); }
    // The dialog closed: the pending timer is void and late answers are dropped.
    void close();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> debounce(quint64 generation, QString query);
    [[nodiscard]] bool showing() const { return !m_closed && (!m_active || m_active()); }

    Search m_search;
    Clock& m_clock;
    CatalogSearchState m_state;
    QString m_text;
    quint64 m_timer = 0; // bumped to cancel the pending timer
    std::function<bool()> m_active;
    bool m_closed = false;
};

} // namespace dadav
