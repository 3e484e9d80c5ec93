// engine/hostlink/process.h: starting and waiting for a child program, for
// the bridge's per-link process routines (posix_spawn and waitpid).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The words of a command line: split at blanks (space, tab) outside double
// quotes; a double quote starts or ends a quoted stretch and is dropped, so
// "" is an empty word; backslashes are literal except before a double quote,
// where each pair gives one backslash and an odd one makes the quote a
// literal character. Case code gives a child's arguments as one line; these
// words become the child's argument vector, with no shell in between.
std::vector<std::string> command_line_words(const std::string& command_line);

// Starts the program at `path` (no search of PATH) with the argument vector
// `words`, the caller's environment and working directory, and no open file
// other than standard input, output and error. 0 and the child's id in `pid`
// when it started, otherwise the system's error number.
int start_process(const std::string& path, const std::vector<std::string>& words, pid_t& pid);

// Waits without limit for the child `pid` to end and reaps it; false when
// there is no such child (already reaped).
bool wait_process(pid_t pid);
