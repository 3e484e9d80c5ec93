// engine/runctl/quit.h: abnormal termination and stop requests.
#pragma once

#include <string>

// Ends the run: prints the report block (last data line and file names when
// `code` asks for them) naming the detecting routine; under the link returns
// to the run guard with status 2000, on the console releases the engine
// arrays and ends the process.
[[noreturn]] void korva_quit(const std::string& name, int code);

void korva_stoprun(int flag);   // 0 ends the present run, 1 the simulation
void korva_stoprun1(int flag);  // clears the component identity, then korva_stoprun
[[noreturn]] void korva_stop();  // abnormal termination asked for by a user model
void korva_pause();
int korva_run();
int korva_nrn();
int korva_rank();
