// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CompletionSound.h"

#include <canberra.h>

CompletionSound::~CompletionSound()
{
    if (context != nullptr)
        ca_context_destroy(context);
}

void CompletionSound::play()
{
    std::lock_guard<std::mutex> guard(lock);
    if (unavailable)
        return;
    if (context == nullptr && ca_context_create(&context) != CA_SUCCESS) {
        context = nullptr;
        unavailable = true;
        return;
    }
    // Queued to the sound server; the call does not wait for the sound to end.
    ca_context_play(context, 0, CA_PROP_EVENT_ID, "dialog-information", nullptr);
}
