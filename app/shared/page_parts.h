// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/theme/theme.h"

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace dadav {

class ErrorState;
class ProviderContainer;
struct ErrorStateOptions;

// A word-wrapped label in one of the theme's colours over whatever lies beneath it; `key`, when
// given, is its object name.
[[nodiscard]] QLabel* themedLabel(const QString& text, const QFont& font, theme::Role role, QWidget* parent,
                                  const QString& key = {});

// A word-wrapped note in the small, muted style of hints and empty states; `key`, when given, is its
// object name.
[[nodiscard]] QLabel* mutedNote(const QString& text, QWidget* parent, const QString& key = {});

// A word-wrapped label that shows `text` as plain text, never as markup; `key`, when given, is its
// object name and `variant`, when given, its theme variant ("muted", "error").
[[nodiscard]] QLabel* plainLabel(const QString& text, QWidget* parent, const QString& key = {},
                                 const QString& variant = {});

// Puts a fresh, empty content widget into `host` in place of `content` (the old one hidden at once,
// deleted on the next turn) and returns its column: no margins, no spacing.
QVBoxLayout* replacePageContent(QPointer<QWidget>& content, QVBoxLayout& host, QWidget* owner);

// The error panel of a page whose data failed to load, named `key`, taking the rest of `layout`.
ErrorState* addErrorPanel(QVBoxLayout& layout, ProviderContainer& container, ErrorStateOptions options,
                          const QString& key, QWidget* parent);

// An indeterminate bar with no text: named `key` and read out as `accessibleName` (either left unset
// when empty). Its size and place are the caller's.
[[nodiscard]] QProgressBar* busyBar(QWidget* parent, const QString& key, const QString& accessibleName);

// The centred, indeterminate bar of a page whose data is still on its way: added to `layout`
// between two stretches, named `key` and read out as "Loading".
QProgressBar* addCentredLoading(QVBoxLayout& layout, QWidget* parent, const QString& key);

// A page that scrolls as one over the window's background: a frameless scroll area holding a
// transparent page named `pageKey`, whose column keeps the document margins and `spacing`.
struct DocumentScroll {
    QScrollArea* scroll = nullptr;
    QWidget* page = nullptr;
    QVBoxLayout* column = nullptr;
};
[[nodiscard]] DocumentScroll documentScroll(const QString& pageKey, int spacing, QWidget* parent);

// A frameless scroll area whose page is one column centred in it, at most `maxWidth` wide, inside
// `margins`, its rows `theme::spacing::md` apart.
struct CentredScroll {
    QScrollArea* scroll = nullptr;
    QVBoxLayout* column = nullptr;
};
[[nodiscard]] CentredScroll centredScrollColumn(int maxWidth, const QMargins& margins, QWidget* parent);

// The two controls that share a document as a PDF: the app bar's icon and the filled button at
// the page's foot. `setSharePdfBusy` shows them waiting while the PDF is prepared.
[[nodiscard]] QToolButton* sharePdfAction(const QString& key, QWidget* parent);
[[nodiscard]] QPushButton* sharePdfButton(const QString& key, QWidget* parent);
void setSharePdfBusy(QToolButton* action, QPushButton* button, bool busy);

// A push button named `key`, read out as its text, with the pointing-hand cursor and the theme
// variant `variant` ("outlined", "text"; the filled look when empty).
[[nodiscard]] QPushButton* keyedButton(const QString& text, const QString& key, const QString& variant,
                                       QWidget* parent);

// The close control that leads a full-screen flow's app bar. `close` runs on the next event-loop
// turn: leaving destroys the screen, so it happens after the click has been handled.
[[nodiscard]] QPushButton* appBarCloseButton(const QString& key, QWidget* owner, std::function<void()> close);

} // namespace dadav
