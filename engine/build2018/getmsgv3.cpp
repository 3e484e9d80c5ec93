// engine/build2018/getmsgv3.cpp: the message pump of the current build.
#include "hostlink/protocol.h"

namespace {
// After a stop at least two steps of credit remain, so the last step never
// waits for TELMA.
constexpr int kStopCredit = 2;
}  // namespace

void getmsgv3(int& credit, int& status) { kv::pump_messages(credit, status, kStopCredit); }
