// engine/runctl/entry.h: the program entry every case program calls from main.
#pragma once

#include <string>

// Front-end globals, one instance each for the process.
extern std::string szProgramName;  // argv[0] as typed; printed in the exit lines
extern bool bVersion4;             // "-v4" first and not cancelled by "-v3"/"-v2"
extern bool bStandalone;           // "-startup:alone" given
extern std::string szHost;         // host argument of a link run
extern int iPort;                  // port argument, low 16 bits
extern bool bGUI;                  // host and non-zero port given: a link run

// Reads the command line, starts a link run or a console run, and returns
// the full exit status (the one printed in the status line).
int korva_main(int argc, char** argv);

// The process exit code of a status: the status when it fits 0..255, else
// 255, so that no failure reaches the shell as success.
int korva_exit_code(int status);

int KorvaV4(int argc, char** argv);  // link run: catalog, link, run guard
int KorvaV2(int argc, char** argv);  // console run; always 0
void setTheLocale(int argc, char** argv);
