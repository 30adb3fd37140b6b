// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QPlainTextEdit;

namespace dadav {

// Keeps `edit` as tall as its text at its width, from `minLines` to `maxLines` lines (and never below
// `minHeight` pixels), with a scroll bar only past the last line: a text area that grows as the
// member writes, instead of standing at its largest from the start.
void fitTextAreaToLines(QPlainTextEdit& edit, int minLines, int maxLines, int minHeight = 0);

} // namespace dadav
