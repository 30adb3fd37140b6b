// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace dadav {

// The one object a web view's channel publishes: the page's isolated bridge script hands it every
// handler call as JSON text ({"name": ..., "args": [...]}).
class WebScriptBridge final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::function<void(const QString& call)> received;

    Q_INVOKABLE void call(const QString& call) {
        if (received)
            received(call);
    }
};

} // namespace dadav
