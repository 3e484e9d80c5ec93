// engine/caseinput/value_sections.h: sections that fill engine arrays with
// initial values and lists: node voltages, page stores, run-time controls and
// their maps, plotted channels, channel names and radio-link slots.
//
// Each is called with fnames::section set to its section and returns with the
// section that follows, except korva_rdmpgb and korva_rdpgblist, which return
// after their record with the section unchanged.
#pragma once

void korva_rdvolts(int node_base);  // "VOLTAGES:"
void korva_rdstox();                // "STOL:", "STOI:", "STOF:", "STOC:"
void korva_rdcxmapping();           // "CX:", "CXMAP:"
void korva_rdmpgb();                // "MPGBS:"
void korva_rdpgblist();             // "PGBList:"
void korva_setradio();              // "RADIOLINKS:"

namespace kv::caseinput {

// Radio-link slots that the RADIOLINKS: section of the case read last gave
// (0 when it had none); -1 before any case was read in this process.
int radio_link_slots();
void forget_radio_link_slots();  // a new case: no slots yet

}  // namespace kv::caseinput
