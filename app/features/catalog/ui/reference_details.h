// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "shared/dadav_browser.h"

#include <QWidget>

namespace dadav {

class ProviderContainer;

// The read-only card of one catalogue row: its name, its photo, every group that holds a value and
// "View source" for a web source link.
class ReferenceDetails final : public QWidget {
public:
    ReferenceDetails(ProviderContainer& container, const Json& row, UrlOpener opener,
                     QWidget* parent = nullptr);
};

} // namespace dadav
