// SPDX-License-Identifier: GPL-3.0-or-later
// PLACEHOLDER until the reads are written.
#include "features/vault/vault_providers.h"
