// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <type_traits>

class QAbstractItemModel;

namespace dadav::test {

// A control the test named is missing, not unique, of another type or cannot take input. Thrown
// so that the test stops at the step it could not take; the text says where and why.
class WidgetLookupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of widget tests: the test shows one root widget and drives its controls by their keys
// (object names), as the member would, through Qt Test's simulated input.
class WidgetTest : public ::testing::Test {
public:
    // Runs the event loop until `condition` holds; fails when it does not within `limit`.
    [[nodiscard]] static ::testing::AssertionResult
    waitFor(const std::function<bool()>& condition,
            std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Watches `model` with QAbstractItemModelTester in fatal mode for as long as the model lives: a
    // wrong begin/end pair or an inconsistent answer aborts the run at the faulty change.
    static void checkModel(QAbstractItemModel& model);

protected:
    using Where = std::source_location;

    // The root goes before the fixture's members, as a window goes before the services it uses.
    void TearDown() override;

    // Shows `root` on screen (the offscreen one), makes it the active window and keeps it for the
    // rest of the test.
    template <typename W>
    W& show(std::unique_ptr<W> root) {
        W& shown = *root;
        showRoot(std::unique_ptr<QWidget>(std::move(root)));
        return shown;
    }
    [[nodiscard]] QWidget& root() const;
    // Whether exactly one widget under the root has `key` and it is shown, for waits: a part built
    // again stands twice until the one it replaced goes, and a widget added to a shown parent shows
    // on the next turn.
    [[nodiscard]] bool shownOnce(const QString& key) const;
    // Shows the screen that `make(parent)` builds as the only child of a root the gallery's size
    // (1280x800), filling it edge to edge, and waits until the screen is visible.
    template <typename Make>
    auto& showFilling(Make make) {
        using Screen = std::remove_pointer_t<std::invoke_result_t<Make, QWidget*>>;
        return static_cast<Screen&>(
            showFillingRoot([&](QWidget* parent) -> QWidget* { return make(parent); }));
    }

    // The one widget under the root (or the root itself) whose object name is `key`; throws
    // WidgetLookupError when there is none, more than one, or one of another type.
    template <typename W = QWidget>
    [[nodiscard]] W& find(const QString& key, Where where = Where::current()) const {
        return static_cast<W&>(findWidget(key, W::staticMetaObject, where));
    }

    // A left click in the middle of the control; it must be visible and enabled.
    void click(const QString& key, Where where = Where::current());
    // Types `text` key by key at the control's cursor, after giving it the focus.
    void type(const QString& key, const QString& text, Where where = Where::current());
    // One key (Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab, ...) on the control, after giving it the focus.
    void press(const QString& key, Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Where where = Where::current());

    // A drag of the file addresses `urls` entering `target` at `at` (its own coordinates; its middle
    // when left out), then the drop there; whether the drop was taken.
    static bool dropUrls(QWidget& target, QPoint at, const QList<QUrl>& urls);
    static bool dropUrls(QWidget& target, const QList<QUrl>& urls);
    // A swipe across `target`: the left button pressed at `start` (its own coordinates), moved `dx`
    // pixels sideways in a few steps, and let go there.
    static void swipeAcross(QWidget& target, QPoint start, int dx);

private:
    void showRoot(std::unique_ptr<QWidget> root);
    QWidget& showFillingRoot(const std::function<QWidget*(QWidget*)>& make);
    [[nodiscard]] QWidget& findWidget(const QString& key, const QMetaObject& type, Where where) const;
    // The control named `key`, which must be visible and enabled to take input.
    QWidget& focusable(const QString& key, Where where);

    std::unique_ptr<QWidget> m_root;
};

} // namespace dadav::test
