// engine/hostlink/dialog.h: the start-up dialogs.
#pragma once

void dialog();    // on the console
void dialogv3();  // over the link

// The run settings a dialog begins from: the console dialog at each
// (re)start, the link dialog before TELMA's first message.
enum class DialogSide { console, link };
void dialog_defaults(DialogSide side);

// Opens the snapshot named by fnames::inam and tests its header; returns
// only with ok = 1 and the snapshot's time, every failure ends the run.
void check_snap(int& ok, double& time);
// A ".dat" or ".dta" extension of fnames::inam becomes ".map" (with a warning).
void korva_checkmapname();
