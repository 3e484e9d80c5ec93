/*
 * Puts the engine's shared state back to its starting values ahead of a run. korva_initialz clears
 * the allocated arrays group by group, resets the scalar counters and flags, and then fills the
 * arrays whose starting value is not zero. An array that is not yet allocated is skipped without a
 * message, so the dimensions must be read and the arrays allocated before the call for the
 * defaults to take hold. The call also has to come before the PARAMETERS section, because the keys
 * there change these defaults and a later reset would undo them.
 */
#include "caseinput/initialise.h"

#include <initializer_list>
#include <string>

#include "base/array.h"
#include "base/text.h"
#include "state/branches.h"
#include "state/ctrl.h"
#include "state/e_s0.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s7.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"
#include "state/ideal.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "state/umec.h"

namespace {

// Works on pointers to the common base class, so arrays of different element types and ranks can
// share one list.
void clear(std::initializer_list<korva::ArrayBase*> arrays) {
  for (korva::ArrayBase* a : arrays)
    if (a->allocated()) a->clear();
}

// The state every run starts from: no nodes, branches, transformers or
// lines, empty stores, zero currents, voltages and histories.
void clear_network_state() {
  clear({&options::rootmatch});
  // mbus has to start from zero because korva_node only ever raises it: a value kept from an
  // earlier run would stand as the largest node of its subsystem.
  clear({&e_s0::cdctr, &e_s0::cdctro, &e_s0::mbus, &e_s0::idealss, &e_s0::vdc, &e_s0::ccin,
         &e_s0::ggin, &e_s0::ccli, &e_s0::ccgm, &e_s0::ccgmd, &e_s0::enabccin});
  clear({&e_s5::ccmc, &e_s5::ccmcd, &e_s5::nummag, &e_s5::numt});
  clear({&umec::nturn, &umec::ai,   &umec::fininjs, &umec::fininjsd, &umec::dvolt,
         &umec::dvoltd, &umec::dphi, &umec::dphid,   &umec::satflag,  &umec::xt,
         &umec::yt,    &umec::awlm, &umec::lwlm,    &umec::ayok,     &umec::lyok,
         &umec::aol,   &umec::lol,  &umec::msl1,    &umec::zes,      &umec::ramp,
         &umec::satenab, &umec::wn, &umec::bn,      &umec::cor,      &umec::injcur});
  clear({&e_s7::linemodel, &e_s7::globaldm});
  clear({&e_s7mfd::kssmfd,    &e_s7mfd::mssmfd,    &e_s7mfd::modemfd,   &e_s7mfd::nmfd,
         &e_s7mfd::npolesmfd, &e_s7mfd::inflengthmfd, &e_s7mfd::dxmfd,  &e_s7mfd::alphamfd,
         &e_s7mfd::zeta2mfd,  &e_s7mfd::xhi2mfd,   &e_s7mfd::knodemfd,  &e_s7mfd::mnodemfd,
         &e_s7mfd::zeta1mfd,  &e_s7mfd::xhi1mfd,   &e_s7mfd::zplusimfd, &e_s7mfd::zminusmfd,
         &e_s7mfd::yplusmfd,  &e_s7mfd::yplusimfd, &e_s7mfd::yminusmfd, &e_s7mfd::yhmfd,
         &e_s7mfd::aimfd});
  clear({&e_tldyn::tmp1,   &e_tldyn::tmp2,   &e_tldyn::tmp3,      &e_tldyn::ismfd,
         &e_tldyn::irmfd,  &e_tldyn::iomfd1, &e_tldyn::iomfd2,    &e_tldyn::iomfd3,
         &e_tldyn::dvmfd,  &e_tldyn::dimfd,  &e_tldyn::psisummfd, &e_tldyn::ishmfd,
         &e_tldyn::irhmfd, &e_tldyn::vmfd,   &e_tldyn::vhmfd,     &e_tldyn::ihmfd0,
         &e_tldyn::ihmfd1, &e_tldyn::ihmfd2, &e_tldyn::ihmfd3,    &e_tldyn::psiimfd,
         &e_tldyn::psiihmfd});
  clear({&e_tlint::rmfd, &e_tlint::dlmfd, &e_tlint::gmfd, &e_tlint::cmfd, &e_tlint::gamamfd});
  clear({&e_s7ph::alfayc, &e_s7ph::alfah,  &e_s7ph::xyck,       &e_s7ph::xycm,
         &e_s7ph::xhk,    &e_s7ph::xhm,    &e_s7ph::ycserc,     &e_s7ph::hserc,
         &e_s7ph::gyc,    &e_s7ph::oldinterpk, &e_s7ph::oldinterpm, &e_s7ph::gh,
         &e_s7ph::epsarr, &e_s7ph::tauj,   &e_s7ph::ihisk,      &e_s7ph::ihism,
         &e_s7ph::iki,    &e_s7ph::imi,    &e_s7ph::nyc,        &e_s7ph::nh,
         &e_s7ph::pek2,   &e_s7ph::ikr,    &e_s7ph::imr,        &e_s7ph::ng,
         &e_s7ph::maxtauj, &e_s7ph::ppek});
  clear({&int2::nmb, &int2::insb});
  clear({&int4::ccind, &int4::ggind, &int4::cclid, &int4::gginchange});
  clear({&branches::nsw, &branches::cbr, &branches::ccbr, &branches::ccbrd});
  clear({&ideal::gidlbr, &ideal::nidlbr, &ideal::gms});
  // Only the table contents are emptied here. The fill positions telmav3::nnode and
  // telmav3::nsubs, from which korva_nodelkup takes each page's bases, are not touched.
  clear({&telmav3::subs, &telmav3::node, &telmav3::stol, &telmav3::stoi, &telmav3::stof,
         &telmav3::stoc, &telmav3::cx, &telmav3::cxmap, &telmav3::cscs, &telmav3::cscr});
  clear({&e_s2::stor});
  clear({&storage::storl, &storage::stori, &storage::storf, &storage::storc, &storage::stxfrl,
         &storage::stxfri, &storage::stxfrf, &storage::stxfrc});
  clear({&rt_config::rtcl, &rt_config::rtci, &rt_config::rtcf, &rt_config::rtcc});
  clear({&radiolinks::tx});
  clear({&e_s4::pgb});
}

// Converts the value to the element type first, so one template serves the number, flag and text
// arrays below.
template <class T, int R, class V>
void set_all(Array<T, R>& a, const V& value) {
  if (a.allocated()) a.fill(T(value));
}

}  // namespace

void korva_initialz() {
  clear_network_state();
  // VAR values carry over from run to run of a multiple run.
  if (ctrl::mmm == 1) clear({&e_s4::var});

  outppp::mplt = 0;
  // The keys for these flags act on YES only, so each flag must be lowered here or it would stay
  // up from the run before.
  options::prndim = options::prnparm = options::echo = false;
  umec::coreinj = 0;
  e_s7::ntwbufu = e_s7::ntermtu = e_s7::npoltu = e_s7::npolzu = e_s7::npolau = 0;
  e_s7::line = e_s7::nlmodeu = e_s7::img = 0;
  e_s7mfd::linemfd = e_s7mfd::nlmodeumfd = 0;
  e_s7ph::lineph = e_s7ph::nlmodeuph = 0;
  e_s7ph::npnt1[0] = e_s7ph::npnt1[1] = 0;
  e_s7ph::npnt2 = e_s7ph::npnt4 = 0;

  // The same level that CHATTER_LEVEL falls back on when it is given zero or a negative number.
  set_all(int2::glvl, 0.001);
  // A conductance, the reciprocal of 1e-8. SHORT_CIRCUIT replaces it only for a resistance above
  // 1e-8, so a given value can only lower it: 0.001 gives 1000.
  set_all(ideal::gonmax, 1.0e8);
  // These four options start on for every subsystem. The parameter keys can only switch them off,
  // so without this refill a NO from one run would carry into the next.
  set_all(options::interpss, true);
  set_all(options::xterpsrc, true);
  set_all(options::rmchatter, true);
  set_all(options::dtchatter, true);
  set_all(outppp::pgbname, korva::pad("PGB", 200));
}
