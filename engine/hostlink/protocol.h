// engine/hostlink/protocol.h: the run-time protocol with TELMA: the message
// pump between steps, the values TELMA watches, its controls, and what the
// engine reports during and at the end of a run.
#pragma once

#include <string>

// The message pump. Without credit it waits for TELMA's next message,
// otherwise it takes only what is waiting. status: 0 go on, 1 TELMA stopped
// the run, 2 TELMA's end-of-run reply arrived (its value is the next item of
// the message). A link that failed or closed ends the run through abnormal
// termination. Each engine build has its own (engine/build2017, build2018):
// they differ in the credit that a stop leaves.
void getmsgv3(int& credit, int& status);

namespace kv {
// The pump of either build: a stop raises the credit to at least
// stop_credit (INT_MIN: leaves it as it is).
void pump_messages(int& credit, int& status, int stop_credit);
}  // namespace kv

// Monitor list: mode 0 sends the frame, 2 registers a code, 3 removes one.
void monitor(int mode, int code);
// Appends `count` values from the code's element on (index and subsystem
// advance together) to the message being composed.
void outcode(int code, int count);
void outpsv3();             // one monitor frame
void init_monitorcode();    // empties the monitor list
void pspeek();              // answers message 6
void set_var(int index);    // slider, switch or dial: the value follows in the message
void set_button(int index); // push button: the value follows in the message
void reset_button();        // restores the controls pressed in the present step
void get_txarray();         // wireless values of message 21
void notnow(int n);         // a short pause, then the step report
void set_new_plotstep(double step);
void psstep(int mode);      // step report (mode 0) and progress
void send_pfdata();         // power-flow display values
void send_endofrunmsgs();   // end of the run: more runs, wireless values

// Animated-graphics values from the case code, sent only under the link
// while TELMA wants graphics traffic; the name goes as passed, blanks and all.
void telma_agr2(int id1, int id2, double value, const std::string& name);
void telma_agi2(int id1, int id2, int value, const std::string& name);
void telma_agrg2(int id1, int id2, double value, const std::string& name);  // as "%.4g" text
void telma_agr(int id2, double value, const std::string& name);
void telma_agi(int id2, int value, const std::string& name);
void telma_agrg(int id2, double value, const std::string& name);

// Power-flow display values from the present solution.
void calc_pf();
