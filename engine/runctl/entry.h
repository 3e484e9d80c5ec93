// engine/runctl/entry.h: the program entry every case program calls from main.
#pragma once

// Reads the command line, starts a link run or a console run, and returns
// the exit status (the process exit code is the status when it fits 0..255,
// else 255).
int korva_main(int argc, char** argv);
