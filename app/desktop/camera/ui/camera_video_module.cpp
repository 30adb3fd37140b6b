// SPDX-License-Identifier: GPL-3.0-or-later
// The live picture's widget, a module of its own (data/dadav_camera_view.so): Qt Multimedia Widgets is
// mapped only when a camera first shows its picture.
#include "core/platform/deferred_module.h"

#include <QVideoWidget>

DADAV_MODULE_ENTRY QWidget* dadavCreateCameraVideo(QWidget* parent) {
    return new QVideoWidget(parent);
}
