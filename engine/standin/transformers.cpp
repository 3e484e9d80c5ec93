// Stand-in until the transformer models land: a case without transformers.
#include "state/e_s0.h"
#include "transformers/transformers.h"

void dsmdyn(int ss) {
  const int n = e_s0::mbus(ss);
  for (int i = 1; i <= n; ++i) {
    e_s0::ccgmd(i, ss) = e_s0::ccgm(i, ss);
    e_s0::ccgm(i, ss) = 0.0;
  }
}
