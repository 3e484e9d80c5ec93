// engine/runctl/storage_checks.h: the end-of-step checks of the storage rule.
#pragma once

void korva_chkstor();   // first step: store use against the dimensions
void korva_chknexc();   // model, component and page-store cursors, counters
void korva_chknrtc();   // configuration cursors
void korva_chktxfrs();  // transfer-store cursors

namespace kv {

// A store taken past its size: the report of korva_chkstor for that store
// ("KORVA: <store> array dimension exceeded", the required dimension and the
// explanation), then abnormal termination "CHKSTOR".
[[noreturn]] void store_exceeded(const char* store, int required);

// Forgets the recorded cursor references (a new case in the same process).
void reset_cursor_references();

}  // namespace kv
