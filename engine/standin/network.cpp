// Stand-ins until the solution driver and the switch actions land.
#include "network/solution.h"
#include "state/e_s8.h"

void intsolvi() {}

void setmxinv(int ss, int a, int b) {
  int k = (a == 0) ? b : (b == 0) ? a : (a < b ? a : b);
  if (k < e_s8::mxinv(ss)) e_s8::mxinv(ss) = k;
}
