// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/temp_dir.h"

#include <stdexcept>

namespace dadav {

TempDir::TempDir() {
    if (!m_dir.isValid())
        throw std::runtime_error("could not create a temporary folder");
}

std::filesystem::path TempDir::path() const {
    return std::filesystem::path(m_dir.path().toStdString());
}

} // namespace dadav
