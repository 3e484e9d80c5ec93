// engine/runctl/quit.h: abnormal termination and stop requests.
#pragma once

#include <string>

// Ends the run: prints the report block (last data line and file names when
// `code` 1..3 asks for them) naming the detecting routine (12 characters);
// under the link tells TELMA and returns to the run guard with status 2000,
// on the console releases the engine arrays and ends the process with
// status 1.
[[noreturn]] void korva_quit(const std::string& name, int code);

void korva_stoprun(int flag);   // 0 ends the present run, 1 the simulation
void korva_stoprun1(int flag);  // clears the component identity, then korva_stoprun
[[noreturn]] void korva_stop();  // abnormal termination asked for by a user model
void korva_pause();
int korva_run();
int korva_nrn();
int korva_rank();
