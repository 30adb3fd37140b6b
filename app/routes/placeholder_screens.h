// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The screens the route table names that the app does not build yet. Their pages show the
// placeholder page; a screen that gets built is registered in appScreens() and leaves this list
// (a test over the route table and the app's sources holds both to that).

#include <QString>

#include <vector>

namespace dadav {

struct UnbuiltScreen {
    QString screen; // the class name the route table's pages give
    QString owner;  // where it will be built, and what it is
};

extern const std::vector<UnbuiltScreen> kPlaceholderScreens;

} // namespace dadav
