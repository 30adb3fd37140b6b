// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The market screens' shared parts: the state colours as QColor, the pills, the steadiness badge,
// the list view and row model every market list uses, the load states of a screen's body, and
// the navigation the screens go through (the window's router, or a test's recorder).

#include "core/state/provider_container.h"
#include "shared/error_state.h"
#include "shared/painted_frame.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class QPainter;
class QVBoxLayout;

namespace dadav {

class FrostedAppBar;
class ProviderContainer;

[[nodiscard]] QColor marketColour(std::uint32_t argb);
// The small bold monospaced capitals of pills and badges.
[[nodiscard]] QFont marketPillFont();
// A pill: `text` in capitals in `colour` over a 12 % wash of it, bordered at 40 %.
[[nodiscard]] QSize marketPillSize(const QString& text, const QFont& font);
void paintMarketPill(QPainter& painter, const QRectF& box, const QString& text, const QColor& colour,
                     const QFont& font);
// "text" in a font, cut with an ellipsis to `width`.
[[nodiscard]] QString elided(const QString& text, const QFont& font, int width);

// The steadiness class as a pill in its colour (grey for "Unrated" and any other text).
class SteadinessBadge final : public QWidget {
    Q_OBJECT
public:
    explicit SteadinessBadge(const QString& label, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    [[nodiscard]] const QString& label() const { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;
    static void paint(QPainter& painter, const QRectF& box, const QString& label);
    [[nodiscard]] static QSize size(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};

// The rows of one market list, in order; a list's delegate reads them with `row`.
template <typename Row>
class MarketRowsModel final : public QAbstractListModel {
public:
    using Describe = std::function<QString(const Row&)>;
    explicit MarketRowsModel(Describe describe, QObject* parent = nullptr)
        : QAbstractListModel(parent)
        , m_describe(std::move(describe)) {}

    void setRows(std::vector<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    [[nodiscard]] const std::vector<Row>& rows() const { return m_rows; }
    [[nodiscard]] const Row& row(int index) const { return m_rows.at(std::size_t(index)); }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_describe(row(index.row()));
        return {};
    }
    // One row changed its look (a picture arrived).
    void touch(int index) {
        const QModelIndex at = this->index(index);
        Q_EMIT dataChanged(at, at);
    }

private:
    Describe m_describe;
    std::vector<Row> m_rows;
};

// The list view of the market's cards: transparent, frameless, scrolled by pixel, rows of the
// delegate's height; a click, Enter or Return on a row is `rowActivated`.
class MarketList final : public QListView {
    Q_OBJECT
public:
    MarketList(const QString& key, const QString& accessibleName, QWidget* parent = nullptr);

    // Where the last click on a row landed, in the row's own coordinates (for painted buttons).
    [[nodiscard]] QPoint lastClick() const { return m_lastClick; }

Q_SIGNALS:
    void rowActivated(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint m_lastClick;
};

// The state of an asynchronous provider, a failure to read it counting as its error.
template <typename P>
[[nodiscard]] AsyncValue<typename P::Value> readMarketState(ProviderContainer& container, const P& provider) {
    try {
        return container.read(provider);
    } catch (...) {
        return AsyncValue<typename P::Value>::error(std::current_exception());
    }
}

// The body of a screen that follows a provider: a centred spinner, the shared error panel, a
// centred grey sentence, or the content.
class MarketLoadStates final : public QStackedWidget {
    Q_OBJECT
public:
    MarketLoadStates(ProviderContainer& container, const QString& key, QWidget* content,
                     QWidget* parent = nullptr);

    void showLoading();
    void showError(ErrorStateOptions options);
    void showMessage(const QString& text);
    void showContent();
    // Shows `provider`'s state: the spinner while nothing is known yet, the error panel with
    // `failure` (Retry invalidates `provider`); the value when there is one, for the caller to
    // show (rows already shown stay while a refresh runs).
    template <typename P>
    std::optional<typename P::Value> follow(const P& provider, const QString& failure) {
        AsyncValue<typename P::Value> state = readMarketState(m_container, provider);
        if (state.isError()) {
            ProviderContainer& container = m_container;
            showError({.error = state.error(),
                       .onRetry = [&container, provider] { container.invalidate(provider); },
                       .message = failure});
            return std::nullopt;
        }
        if (!state.hasValue()) {
            showLoading();
            return std::nullopt;
        }
        return std::move(state).takeValue();
    }
    // For a body inside a scrolling page: as tall as its current state needs, `content` for the content.
    void fitHeight(int content);
    [[nodiscard]] QLabel& message() const { return *m_message; }

private:
    ProviderContainer& m_container;
    QWidget* m_errorBox = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_message = nullptr;
};

// A layout of kind `L` on a fresh child of `frame` (a glass panel or hero card holds one child).
template <typename L>
L* frameLayout(PaintedFrame& frame) {
    auto* child = new QWidget;
    child->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new L(child);
    layout->setContentsMargins(0, 0, 0, 0);
    frame.setChild(child);
    return layout;
}

// A page of parts that scrolls as one, over the screen's glow.
struct MarketScrollPage {
    QScrollArea* scroll = nullptr;
    QVBoxLayout* column = nullptr;
};
[[nodiscard]] MarketScrollPage marketScrollPage(QWidget* parent);

// Where a market screen goes. Empty: the window's router.
struct MarketNavigation {
    std::function<void(const QString& location, const QVariant& extra)> push;
    std::function<void(const QString& location)> replace;
};
void marketPush(ProviderContainer& container, const MarketNavigation& navigation, const QString& location,
                const QVariant& extra = {});
void marketReplace(ProviderContainer& container, const MarketNavigation& navigation, const QString& location);
void marketSelectionClick(ProviderContainer& container);

// A market page: the ambient glow in `first` and `second` behind it, `bar` on top; the column
// below the bar, inside the page's margins, for the body.
QVBoxLayout* marketPage(QWidget& screen, FrostedAppBar* bar, const QColor& first, const QColor& second);

// "/market/brands/" and the brand, encoded as one path component; with "/" and the model after it.
[[nodiscard]] QString brandLocation(const QString& brand);
[[nodiscard]] QString modelLocation(const QString& brand, const QString& model);

} // namespace dadav
