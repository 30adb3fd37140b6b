// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_repository.h"
