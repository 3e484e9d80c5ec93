// engine/build2017/getmsgv3.cpp: the message pump of the earlier build.
#include <climits>

#include "hostlink/protocol.h"

namespace {
// A stop leaves the credit as it was: with none left, the last step waits
// for TELMA's next message.
constexpr int kStopCredit = INT_MIN;
}  // namespace

void getmsgv3(int& credit, int& status) { kv::pump_messages(credit, status, kStopCredit); }
