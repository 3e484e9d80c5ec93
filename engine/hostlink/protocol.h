// engine/hostlink/protocol.h: the run-time protocol with TELMA.
#pragma once

void getmsgv3(int& credit, int& status);  // the message pump: 0 go on, 1 stop, 2 end-of-run reply
void reset_button();
void outpsv3();                           // one monitor frame
void psstep(int mode);
void send_pfdata();
void send_endofrunmsgs();
void init_monitorcode();
void calc_pf();                           // power-flow display values
