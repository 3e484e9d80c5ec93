// engine/runctl/quit.h: abnormal termination and stop requests.
#pragma once

#include <string>

// Ends the run: prints the report block (last data line and file names when
// `code` asks for them) naming the detecting routine; under the link returns
// to the run guard with status 2000, on the console releases the engine
// arrays and ends the process.
[[noreturn]] void korva_quit(const std::string& name, int code);
