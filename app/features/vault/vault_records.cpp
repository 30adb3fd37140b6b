// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_records.h"
