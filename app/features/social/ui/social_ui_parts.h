// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>

namespace dadav {

class Haptics;
class ProviderContainer;

// The window's haptics, or none where the window has no platform services.
[[nodiscard]] std::shared_ptr<Haptics> socialHaptics(ProviderContainer& container);

// A failed action of the social screens: logged under `area`, the error buzz, and while `screen`
// is still shown the snack bar `sentence`.
void reportSocialFailure(const QPointer<QWidget>& screen, const std::shared_ptr<Haptics>& haptics,
                         const QString& area, const std::exception_ptr& error, const QString& sentence);

// "Message": a selection haptic, a conversation started with `memberId`, the conversation list
// marked stale, then while `screen` is shown "/messages/<id>"; a failure is reported under `area`.
QCoro::Task<void> messageMember(QPointer<QWidget> screen, ProviderContainer& container,
                                std::shared_ptr<Haptics> haptics, QString memberId, QString area);

// One line of text cut with an ellipsis to the width it is given; read out as its whole text.
class ElidedLine final : public QWidget {
public:
    ElidedLine(QString text, QFont font, QColor colour, QWidget* parent);
    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};

// Goes to (or pushes) `location` through the window's router, when it has one.
void socialNavigate(ProviderContainer& container, const QString& location, bool push);

} // namespace dadav
