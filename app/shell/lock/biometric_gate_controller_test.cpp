// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lock/biometric_lock.h"

#include <gtest/gtest.h>
