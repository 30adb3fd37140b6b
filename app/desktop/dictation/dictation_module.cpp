// SPDX-License-Identifier: GPL-3.0-or-later
// The recogniser over pocketsphinx and the microphone, a module of its own (data/dadav_dictation.so):
// pocketsphinx and Qt Multimedia are mapped only when the member first dictates.
#include "core/platform/deferred_module.h"
#include "desktop/dictation/pocketsphinx_speech_recognizer.h"

DADAV_MODULE_ENTRY dadav::SpeechRecognizer* dadavCreatePocketsphinxRecognizer(dadav::Clock& clock) {
    return new dadav::PocketsphinxSpeechRecognizer(clock);
}
