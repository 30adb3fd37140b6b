// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

class QWidget;

namespace dadav::test {

// One control as assistive technology reaches it: its role, its name and where it sits (the
// object names of the widgets above it, or the role and index of a painted part).
struct AccessibleControl {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString path;
    bool enabled = true;
};

// Every control a member can act on that is shown under `root` on the accessibility tree, in tree
// order: buttons, fields, boxes, sliders, links, tabs, menu items and the rows of item views
// (with the buttons that painted rows expose). Hidden parts, plain texts and the cells of tables
// are not controls.
[[nodiscard]] std::vector<AccessibleControl> accessibleControls(QWidget& root);

// A name that reads as words: not empty, no symbol or pictograph ("▦", "⋯", an emoji, a
// private-use icon glyph) and no blank at either end.
[[nodiscard]] bool isPlainAccessibleName(const QString& name);

// Fails, listing each one, when a control under `root` has no plain name.
[[nodiscard]] ::testing::AssertionResult hasPlainAccessibleNames(QWidget& root);

} // namespace dadav::test
