// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/camera_facility.h"
