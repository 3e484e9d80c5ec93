/*
 * Resets the engine's shared state for a run, leaving the choice of arrays to clear to
 * kv::clear_arrays and its two groups, while the scalars and the non-zero defaults are set here.
 * Allocation must come first, since unallocated arrays get no defaults.
 */
#include "caseinput/initialz.h"

#include "base/array.h"
#include "base/text.h"
#include "runctl/array_table.h"
#include "state/ctrl.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/umec.h"

namespace {

template <class T, int R, class V>
void set_all(Array<T, R>& a, const V& value) {
  if (a.allocated()) a.fill(T(value));
}

}  // namespace

void korva_initialz() {
  // Runs ahead of the fills below, so a default survives even when its array belongs to the group
  // cleared here.
  kv::clear_arrays(kv::Cleared::everyRun);
  // The VAR values carry over from run to run of a multiple run.
  if (ctrl::mmm == 1) kv::clear_arrays(kv::Cleared::firstRun);

  outppp::mplt = 0;
  options::prndim = options::prnparm = options::echo = false;
  umec::coreinj = 0;
  e_s7::ntwbufu = e_s7::ntermtu = e_s7::npoltu = e_s7::npolzu = e_s7::npolau = 0;
  e_s7::line = e_s7::nlmodeu = e_s7::img = 0;
  e_s7mfd::linemfd = e_s7mfd::nlmodeumfd = 0;
  e_s7ph::lineph = e_s7ph::nlmodeuph = 0;
  e_s7ph::npnt1[0] = e_s7ph::npnt1[1] = 0;
  e_s7ph::npnt2 = e_s7ph::npnt4 = 0;

  set_all(int2::glvl, 0.001);
  set_all(ideal::gonmax, 1.0e8);
  set_all(options::interpss, true);
  set_all(options::xterpsrc, true);
  set_all(options::rmchatter, true);
  set_all(options::dtchatter, true);
  set_all(outppp::pgbname, kv::pad("PGB", 200));
}
