// engine/runctl/storage_checks.h: the end-of-step checks of the storage rule.
#pragma once

void korva_chkstor();   // first step: store use against the dimensions
void korva_chknexc();   // model, component and page-store cursors, counters
void korva_chknrtc();   // configuration cursors
void korva_chktxfrs();  // transfer-store cursors
