// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ui/detail_cards.h"
