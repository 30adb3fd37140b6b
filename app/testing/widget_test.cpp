// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/widget_test.h"

#include "testing/gallery.h"
#include "testing/run_task.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace dadav::test {

namespace {

[[noreturn]] void fail(const std::source_location& where, const QString& what) {
    throw WidgetLookupError(QStringLiteral("%1:%2: %3")
                                .arg(QString::fromUtf8(where.file_name()))
                                .arg(where.line())
                                .arg(what)
                                .toStdString());
}

} // namespace

void WidgetTest::showRoot(std::unique_ptr<QWidget> root) {
    m_root = std::move(root);
    m_root->show();
    m_root->activateWindow();
    // Keys such as Tab move the focus only inside the active window.
    if (!QTest::qWaitForWindowExposed(m_root.get()) || !QTest::qWaitForWindowActive(m_root.get()))
        throw WidgetLookupError("the root widget was not shown as the active window");
}

void WidgetTest::TearDown() {
    m_root.reset();
}

QWidget& WidgetTest::showFillingRoot(const std::function<QWidget*(QWidget*)>& make) {
    auto frame = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* screen = make(frame.get());
    layout->addWidget(screen);
    frame->resize(kGalleryWidth, kGalleryHeight);
    showRoot(std::move(frame));
    EXPECT_TRUE(waitFor([&] { return screen->isVisible(); }));
    return *screen;
}

QWidget& WidgetTest::root() const {
    if (!m_root)
        throw WidgetLookupError("no root widget: call show() first");
    return *m_root;
}

bool WidgetTest::shownOnce(const QString& key) const {
    const QList<QWidget*> found = root().findChildren<QWidget*>(key);
    return found.size() == 1 && found.front()->isVisible();
}

QWidget& WidgetTest::findWidget(const QString& key, const QMetaObject& type, Where where) const {
    QList<QWidget*> found = root().findChildren<QWidget*>(key);
    if (root().objectName() == key)
        found.prepend(&root());
    if (found.isEmpty())
        fail(where, QStringLiteral("no widget named \"%1\" under the root").arg(key));
    if (found.size() > 1)
        fail(where,
             QStringLiteral("%1 widgets named \"%2\"; a key names one control").arg(found.size()).arg(key));
    QWidget* widget = found.front();
    if (!type.cast(widget))
        fail(where, QStringLiteral("\"%1\" is a %2, not a %3")
                        .arg(key, QString::fromLatin1(widget->metaObject()->className()),
                             QString::fromLatin1(type.className())));
    return *widget;
}

QWidget& WidgetTest::focusable(const QString& key, Where where) {
    QWidget& widget = findWidget(key, QWidget::staticMetaObject, where);
    // Simulated input reaches hidden and disabled widgets too, where the member could not act.
    if (!widget.isVisible())
        fail(where, QStringLiteral("\"%1\" is not visible").arg(key));
    if (!widget.isEnabled())
        fail(where, QStringLiteral("\"%1\" is disabled").arg(key));
    return widget;
}

void WidgetTest::click(const QString& key, Where where) {
    QTest::mouseClick(&focusable(key, where), Qt::LeftButton);
}

void WidgetTest::type(const QString& key, const QString& text, Where where) {
    QWidget& widget = focusable(key, where);
    widget.setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(&widget, text);
}

void WidgetTest::swipeAcross(QWidget& target, QPoint start, int dx) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    };
    constexpr int kSteps = 5;
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= kSteps; ++step)
        send(QEvent::MouseMove, start + QPoint(dx * step / kSteps, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
}

bool WidgetTest::dropUrls(QWidget& target, QPoint at, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted();
}

bool WidgetTest::dropUrls(QWidget& target, const QList<QUrl>& urls) {
    return dropUrls(target, target.rect().center(), urls);
}

void WidgetTest::press(const QString& key, Qt::Key pressed, Qt::KeyboardModifiers modifiers, Where where) {
    QWidget& widget = focusable(key, where);
    widget.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&widget, pressed, modifiers);
}

::testing::AssertionResult WidgetTest::waitFor(const std::function<bool()>& condition,
                                               std::chrono::milliseconds limit) {
    if (processEventsUntil(condition, limit))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the condition did not hold within " << limit.count() << " ms";
}

void WidgetTest::checkModel(QAbstractItemModel& model) {
    // Parented to the model, so it goes with it.
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal, &model);
}

} // namespace dadav::test
