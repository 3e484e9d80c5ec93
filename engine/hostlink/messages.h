// engine/hostlink/messages.h: numbered engine messages and component messages.
#pragma once

#include <string>

// Numbered engine message n with its arguments; a fatal message ends the
// run through abnormal termination and does not return.
void outmsg(int n, int i1 = 0, int i2 = 0, int i3 = 0, double r1 = 0.0, double r2 = 0.0,
            const std::string& text = std::string());
// Message n with the continuing line in place of abnormal termination, for
// a fatal message whose condition the caller can recover from.
void outmsg_continuing(int n, int i1 = 0, int i2 = 0, int i3 = 0, double r1 = 0.0,
                       double r2 = 0.0, const std::string& text = std::string());
// One invalid console answer: messages 101 and 102, fatal 402 after three.
void errhan();
// The text argument of numbered messages (fnames::dumlin).
std::string getdum(int unit);

// Component messages: level 2 error, 1 warning, otherwise information;
// line code 1 for one line, N > 1 first of N, 0 between, -1 last.
void component_id(int id1, int id2);
void korva_message(int id1, int id2, int level, int linecode, const std::string& text);
void korva_warn(int id1, int id2, int linecode, const std::string& text);
