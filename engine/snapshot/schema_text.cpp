// The snapshot file as data: every run of engine values, in file order.
// The restart reads with these same statements. The records marked inf are
// the stores, the output channels, the values pages send (radio links,
// control signals carried by lines), the branches' recorded R, L and C and
// the lines' energy balances: there a run can hold an infinity (an open
// contact's resistance, a clamped block's input, a window never open). The
// solved network and the line, transformer and harmonic tables never hold
// one that a run could go on from, and a restart refuses it there.
#include <string>

#include "lines/balance_slots.h"
#include "snapshot/schema.h"

namespace kv::snap {
namespace {

// A block of a line's balance slots as the schema indexes them, 1-based.
std::string slots(kv::lines::BalanceBlock b) { return std::to_string(b.first + 1) + ".." + std::to_string(b.last + 1); }

}  // namespace

// Builds the text once and returns a view of that static string, so the view stays good for later
// callers. The literals are joined with slot ranges: slots() turns a 0-based block into 1-based
// bounds, so first 0 and last 3 give linebal(1..4,r). Statement order is file order, and a count
// must precede what it sizes, because a reader stores values as it goes: in network, mbus(i) is
// taken, copied to n and checked against nd(1) before n bounds vdc(1..n,i). Where n is 0, nl and
// nu stay 0, since lend(n,i) would have no row to read.
std::string_view snapshot_schema_text() {
  using kv::lines::kGrowthBlock, kv::lines::kHoldingsBlock, kv::lines::kNetBlock, kv::lines::kScalesBlock;
  // In models, the sizes of the sparsely stored phase-domain arrays are summed line by line, kept
  // in hres0 and its fellows, then passed through the file as one record and required to be equal;
  // a range with both bounds the same is an equality test. One line with m = 2, groups of 3 and 1
  // poles and maxtauj 9 gives hres 3 * 4 + 1 * 4 = 16, hstate 6 + 2 = 8, hconst 4 + 4 = 8 and hbuf
  // 2 * 10 = 20. The scalar line_scales is cleared before its optional block and set inside it, so
  // it records whether the block was present.
  static const std::string text = R"SCHEMA(
section subsysdim WRITESSYSDIM "Error occurred while writing subsystem parameters to file"
  text ""
  free "SUBSYSDIM:"
  int ndde::nd(2) e_s0::ssdim(1..ndde::nd(2))
  text ""

section stores WRITESTORS "Error occurred while writing STORs to file"
  text ""
  set telmav3::nstol ndde::e_ndim(23)
  set telmav3::nstoi ndde::e_ndim(24)
  set telmav3::nstof ndde::e_ndim(25)
  set telmav3::nstoc ndde::e_ndim(26)
  set e_s2::nexc ndde::e_ndim(10)
  set storage::nstorl ndde::e_ndim(27)
  set storage::nstori ndde::e_ndim(28)
  set storage::nstorf ndde::e_ndim(29)
  set storage::nstorc ndde::e_ndim(30)
  set rt_config::nrtcl ndde::e_ndim(61)
  set rt_config::nrtci ndde::e_ndim(62)
  set rt_config::nrtcf ndde::e_ndim(63)
  set rt_config::nrtcc ndde::e_ndim(64)
  set storage::nstxfrl ndde::e_ndim(51)
  set storage::nstxfri ndde::e_ndim(52)
  set storage::nstxfrf ndde::e_ndim(59)
  set storage::nstxfrc ndde::e_ndim(60)
  if ndde::e_ndim(23) >= 1
    free "!STOL:" ndde::e_ndim(23)
    log telmav3::stol(1..ndde::e_ndim(23))
  end
  if ndde::e_ndim(24) >= 1
    free "!STOI:" ndde::e_ndim(24)
    int telmav3::stoi(1..ndde::e_ndim(24))
  end
  if ndde::e_ndim(25) >= 1
    free "!STOF:" ndde::e_ndim(25)
    inf real telmav3::stof(1..ndde::e_ndim(25))
  end
  if ndde::e_ndim(26) >= 1
    free "!STOC:" ndde::e_ndim(26)
    inf cplx telmav3::stoc(1..ndde::e_ndim(26))
  end
  if ndde::e_ndim(18) >= 1
    free "!DX_ARRAY:" ndde::e_ndim(18)
    inf real telmav3::dx_array(1..ndde::e_ndim(18))
  end
  if ndde::e_ndim(10) >= 1
    free "!STOR:" ndde::e_ndim(10)
    inf real e_s2::stor(1..ndde::e_ndim(10))
  end
  if ndde::e_ndim(27) >= 1
    free "!STORL:" ndde::e_ndim(27)
    log storage::storl(1..ndde::e_ndim(27))
  end
  if ndde::e_ndim(28) >= 1
    free "!STORI:" ndde::e_ndim(28)
    int storage::stori(1..ndde::e_ndim(28))
  end
  if ndde::e_ndim(29) >= 1
    free "!STORF:" ndde::e_ndim(29)
    inf real storage::storf(1..ndde::e_ndim(29))
  end
  if ndde::e_ndim(30) >= 1
    free "!STORC:" ndde::e_ndim(30)
    inf cplx storage::storc(1..ndde::e_ndim(30))
  end
  if ndde::e_ndim(61) >= 1
    free "!RTCL:" ndde::e_ndim(61)
    log rt_config::rtcl(1..ndde::e_ndim(61))
  end
  if ndde::e_ndim(62) >= 1
    free "!RTCI:" ndde::e_ndim(62)
    int rt_config::rtci(1..ndde::e_ndim(62))
  end
  if ndde::e_ndim(63) >= 1
    free "!RTCF:" ndde::e_ndim(63)
    inf real rt_config::rtcf(1..ndde::e_ndim(63))
  end
  if ndde::e_ndim(64) >= 1
    free "!RTCC:" ndde::e_ndim(64)
    inf cplx rt_config::rtcc(1..ndde::e_ndim(64))
  end
  if ndde::e_ndim(51) >= 1
    free "!STXFRL:" ndde::e_ndim(51)
    log storage::stxfrl(1..ndde::e_ndim(51))
  end
  if ndde::e_ndim(52) >= 1
    free "!STXFRI:" ndde::e_ndim(52)
    int storage::stxfri(1..ndde::e_ndim(52))
  end
  if ndde::e_ndim(59) >= 1
    free "!STXFRF:" ndde::e_ndim(59)
    inf real storage::stxfrf(1..ndde::e_ndim(59))
  end
  if ndde::e_ndim(60) >= 1
    free "!STXFRC:" ndde::e_ndim(60)
    inf cplx storage::stxfrc(1..ndde::e_ndim(60))
  end
  if ndde::e_ndim(13) >= 1
    free "!PGB:" ndde::e_ndim(13)
    inf real e_s4::pgb(1..ndde::e_ndim(13))
  end
  text ""

section map WRITEMAP "Error occurred while writing Node Map to file"
  free "! MAP "
  set telmav3::nnode ndde::e_ndim(21)
  int telmav3::node(1..telmav3::nnode)
  set telmav3::nsubs ndde::e_ndim(7)
  int telmav3::subs(1..telmav3::nsubs)
  inf real radiolinks::tx(1..ndde::e_ndim(37))
  int radiolinks::txrx(1..ndde::e_ndim(38))
  set telmav3::ncx ndde::e_ndim(16)
  real telmav3::cx(1..telmav3::ncx)
  int telmav3::cxmap(1..ndde::e_ndim(17))
  free "! MPGBS: " outppp::mplt
  int outppp::mplt outppp::mpgbi(1..outppp::mplt)
  free "! PGBNAME: " outppp::jplt
  for c 1 outppp::jplt
    atext outppp::pgbname(c)
  end
  text ""

section mapupdate WRITESNP "Error occurred while writing snap file"
  free "MAP_UPDATE:"
  free fnames::mapname

section layout WRITESNP "Error occurred while writing snap file"
  optional "!*** Layout of the stored values"
    count snpdat::layout " / Layout"
  end

section network WRITESNP "Error occurred while writing snap file"
  for i 1 int2::nmat
    fmt "(/'!*** SUBSYSTEM: ',I3)" i
    count e_s0::mbus(i) " / Busses"
    count int2::nmb(i) " / Norton buses"
    count int2::insb(i) " / Branches"
    count branches::nsw(i) " / Switches"
    count e_s5::numt(i) " / Transformers"
    count e_s0::idealss(i) " / Ideal Subsystem?"
    count e_s8::mxinv(i) " / Start Node for Triang."
    let n e_s0::mbus(i)
    let b int2::insb(i)
    range n 0 ndde::nd(1) "node count"
    range int2::nmb(i) 0 n "Norton bus count"
    range b 0 ndde::nd(15) "branch count"
    range branches::nsw(i) 0 b "switch count"
    range e_s8::mxinv(i) 1 n + 1 "start row of the triangularisation"
    if int2::nmb(i) > 0
      label "!*** Norton buses"
      for j 1 int2::nmb(i)
        free int2::ll(j,i)
        let k int2::ll(j,i)
        range k 1 n "Norton bus node"
        real int4::ccind(k,i) int4::ggind(k,i)
      end
    end
    label "!*** General node data"
    real e_s0::vdc(1..n,i)
    real ideal::gms(1..n,i)
    real e_s0::ccgm(1..n,i)
    real e_s0::ccgmd(1..n,i)
    real e_s0::ccli(1..n,i)
    real int4::cclid(1..n,i)
    label "!*** Sparsity information"
    let nl 0
    int sparse::lbegin(1..n,i) sparse::lend(1..n,i)
    if n > 0
      let nl sparse::lend(n,i)
    end
    int sparse::lcol(1..nl,i)
    let nu 0
    int sparse::ubegin(1..n,i) sparse::uend(1..n,i)
    if n > 0
      let nu sparse::uend(n,i)
    end
    int sparse::ucol(1..nu,i)
    label "!*** Sparsity matrix"
    for j 1 n
      spars e_s0::filled(j,1..n,i)
    end
    label "!*** Node conductances [GM]"
    for j 1 n
      for k 1 n
        if e_s0::filled(j,k,i)
          real e_s0::gm(j,k,i)
        end
      end
    end
    if b >= 1
      label "!*** Branch data"
      label "!CBR"
      real branches::cbr(1..b,i)
      label "!CCBR"
      real branches::ccbr(1..b,i)
      label "!CCBRD"
      real branches::ccbrd(1..b,i)
      label "!EBR"
      real branches::ebr(1..b,i)
      label "!EBRD"
      real branches::ebrd(1..b,i)
      label "!GEQ"
      real branches::geq(1..b,i)
      label "!GEQD"
      real branches::geqd(1..b,i)
      label "!RLG"
      real branches::rlg(1..b,i)
      label "!RCG"
      real branches::rcg(1..b,i)
      label "!RCL"
      real branches::rcl(1..b,i)
      label "!RSC"
      real branches::rsc(1..b,i)
      label "!RSL"
      real branches::rsl(1..b,i)
      label "!CCL"
      real branches::ccl(1..b,i)
      label "!CCLD"
      real branches::ccld(1..b,i)
      label "!CCC"
      real branches::ccc(1..b,i)
      label "!CCCD"
      real branches::cccd(1..b,i)
      label "!G2L"
      real branches::g2l(1..b,i)
      label "!G2C"
      real branches::g2c(1..b,i)
      label "!V12L"
      real branches::v12l(1..b,i)
      label "!V20L"
      real branches::v20l(1..b,i)
      label "!BRANCH_R"
      inf real harmimp::branch_r(1..b,i)
      label "!BRANCH_L"
      inf real harmimp::branch_l(1..b,i)
      label "!BRANCH_C"
      inf real harmimp::branch_c(1..b,i)
      label "!IEF"
      int branches::ief(1..b,i)
      label "!IET"
      int branches::iet(1..b,i)
      label "!THISBR"
      int branches::thisbr(1..b,i)
      label "!IORV"
      int int1::iorv(1..b,i)
      label "!RESISTOR"
      log branches::resistor(1..b,i)
      label "!INDUCTOR"
      log branches::inductor(1..b,i)
      label "!CAPACITR"
      log branches::capacitr(1..b,i)
      label "!SOURCE"
      log branches::source(1..b,i)
      label "!SWITCH"
      log branches::switch(1..b,i)
      label "!IDEALBR"
      log branches::idealbr(1..b,i)
      label "!OPENBR"
      log branches::openbr(1..b,i)
      label "!DEFRDBR"
      log branches::defrdbr(1..b,i)
      label "!FLIPIDLBR"
      log branches::flipidlbr(1..b,i)
    end
    if branches::nsw(i) > 0
      label "!*** SWITCHING BRANCH DATA"
      for r 1 branches::nsw(i)
        free branches::brnsw(r,i)
        let k branches::brnsw(r,i)
        range k 1 b "switching branch"
        real int1::xstor(k,i) branches::ebron(k,i) branches::ebrof(k,i) branches::geqon(k,i) branches::geqof(k,i) branches::swlevl(k,i)
      end
    end
    optional "!*** Half-step request, chatter counters, ill-conditioned rows"
      log temp1::stabck(i)
      int clvi::icntv(1..n,i)
      log clvi::nchat_rep(1..n,i)
      int clvi::icntbr(1..b,i)
      log clvi::brchat_rep(1..b,i)
      log int2::nilltr(1..n,i)
    end
  end

section models WRITESNP "Error occurred while writing snap file"
  if e_s5::jset > 0
    label "!*** TRANSFORMER DATA"
    for k 1 e_s5::jset
      int e_s5::msiz(k) e_s5tap::tss(k)
      let n e_s5::msiz(k)
      int e_s5::mcb(1..n,k)
      int e_s5::ncb(1..n,k)
      real e_s0::cdctr(1..n,k)
      real e_s5::ccmc(1..n,k)
      real e_s5::ccmcd(1..n,k)
      real umec::fininjs(1..n,k)
      real umec::fininjsd(1..n,k)
      real umec::dvolt(1..n,k)
      real umec::dvoltd(1..n,k)
      real umec::awlm(k) umec::lwlm(k) umec::ayok(k) umec::lyok(k) umec::aol(k) umec::lol(k) umec::msl1(k) umec::zes(k)
      real umec::nturn(1..n,k)
      real umec::ai(1..n,k)
      real umec::dphi(1..8,k)
      real umec::dphi(9..16,k)
      real umec::dphi(17..23,k)
      real umec::dphid(1..8,k)
      real umec::dphid(9..16,k)
      real umec::dphid(17..23,k)
      real umec::xt(1..5,k)
      real umec::xt(6..10,k)
      real umec::yt(1..5,k)
      real umec::yt(6..10,k)
      int umec::satenab(k) umec::wn(k) umec::bn(k) umec::cor(k) e_s5::nummag(k)
      int umec::satflag(1..23,k)
      for m 1 n
        real e_s5::sm(1..n,m,k)
        real e_s5::hm(1..n,m,k)
        real e_s5tap::lorig(1..n,m,k)
        real e_s5tap::rorig(1..n,m,k)
      end
    end
  end

  if e_s7::line > 0
    label "!*** TRANSMISSION LINE DATA"
    label "!*** Dimensions:"
    int e_s7::ntwbufu e_s7::ntermtu e_s7::npoltu e_s7::npolzu e_s7::npolau e_s7::nlmodeu
    label "!*** Basic info:"
    for l 1 e_s7::line
      name e_s7::tlname(l)
    end
    int e_s7::kss(1..e_s7::line)
    int e_s7::mss(1..e_s7::line)
    int e_s7::mode(1..e_s7::line)
    int e_s7::model(1..e_s7::line)
    free e_s7::inflength(1..e_s7::line)
    if e_s7::nlmodeu > 0
      label "!*** Modes:"
      int e_s7::npolez(1..e_s7::nlmodeu)
      int e_s7::npolea(1..e_s7::nlmodeu)
      int e_s7::npolet(1..e_s7::nlmodeu)
      int e_s7::mnode(1..e_s7::nlmodeu)
      int e_s7::knode(1..e_s7::nlmodeu)
      int e_s7::nt(1..e_s7::nlmodeu)
      int e_s7::m1(1..e_s7::nlmodeu)
      real e_s7::vdck(1..e_s7::nlmodeu)
      real e_s7::vdcm(1..e_s7::nlmodeu)
      real e_s7::ck(1..e_s7::nlmodeu)
      real e_s7::cm(1..e_s7::nlmodeu)
      real e_s7::ckk(1..e_s7::nlmodeu)
      real e_s7::cmm(1..e_s7::nlmodeu)
      real e_s7::a0a(1..e_s7::nlmodeu)
      real e_s7::a0y(1..e_s7::nlmodeu)
      real e_s7::fnt(1..e_s7::nlmodeu)
      real e_s7::fk(1..e_s7::nlmodeu,1)
      real e_s7::fk(1..e_s7::nlmodeu,2)
      real e_s7::fm(1..e_s7::nlmodeu,1)
      real e_s7::fm(1..e_s7::nlmodeu,2)
    end
    if e_s7::ntwbufu > 0
      label "!*** Travelling wave buffers:"
      real e_s7::bk(1..e_s7::ntwbufu)
      real e_s7::bm(1..e_s7::ntwbufu)
      real e_s7::vk(1..e_s7::ntwbufu)
      real e_s7::vm(1..e_s7::ntwbufu)
    end
    if e_s7::ntermtu > 0
      label "!*** Constant transformation terms (TI):"
      real e_s7::ti(1..e_s7::ntermtu)
    end
    if e_s7::npoltu > 0
      label "!*** Recur. conv. data for transforms:"
      real e_s7::skvt(1..e_s7::npoltu)
      real e_s7::smvt(1..e_s7::npoltu)
      real e_s7::skit(1..e_s7::npoltu)
      real e_s7::smit(1..e_s7::npoltu)
      real e_s7::alphat(1..e_s7::npoltu)
      real e_s7::lamdat(1..e_s7::npoltu)
      real e_s7::mut(1..e_s7::npoltu)
    end
    if e_s7::npolau > 0
      label "!*** Recur. conv. data for prop. func.:"
      cplx e_s7::ska(1..e_s7::npolau)
      cplx e_s7::sma(1..e_s7::npolau)
      cplx e_s7::alphaa(1..e_s7::npolau)
      cplx e_s7::lamdaa(1..e_s7::npolau)
      cplx e_s7::mua(1..e_s7::npolau)
    end
    if e_s7::npolzu > 0
      label "!*** Fre-dep data for surge impedance:"
      cplx e_s7::zreq(1..e_s7::npolzu)
      cplx e_s7::zgc(1..e_s7::npolzu)
      cplx e_s7::cky(1..e_s7::npolzu)
      cplx e_s7::cmy(1..e_s7::npolzu)
    end
    label "!*** Additional bergeron data:"
    real e_s7::splitk(1..e_s7::line)
    real e_s7::shapek(1,1..e_s7::line)
    real e_s7::shapek(2,1..e_s7::line)
  end

  int e_s7ph::lineph
  if e_s7ph::lineph > 0
    label "!*** PHASE DOMAIN TRANSMISSION LINE DATA"
    label "!*** Basic Information:"
    for l 1 e_s7ph::lineph
      name e_s7ph::tlnameph(l)
    end
    int e_s7ph::nlmodeuph
    int e_s7ph::kssph(1..e_s7ph::lineph)
    int e_s7ph::mssph(1..e_s7ph::lineph)
    int e_s7ph::modeph(1..e_s7ph::lineph)
    int e_s7ph::ppek(1..e_s7ph::lineph)
    int e_s7ph::ng(1..e_s7ph::lineph)
    int e_s7ph::maxtauj(1..e_s7ph::lineph)
    free e_s7ph::inflengthph(1..e_s7ph::lineph)
    if e_s7ph::nlmodeuph > 0
      int e_s7ph::mnodeph(1..e_s7ph::nlmodeuph)
      int e_s7ph::knodeph(1..e_s7ph::nlmodeuph)
    end
    let hres 0
    let ycres 0
    let hstate 0
    let hconst 0
    let hbuf 0
    for l 1 e_s7ph::lineph
      let ng e_s7ph::ng(l)
      let m e_s7ph::modeph(l)
      free "!*** Data for Line: " l
      if ng > 0
        label "!*** NG Parameters"
        int e_s7ph::pek2(1..ng,l)
        int e_s7ph::tauj(l,1..ng)
        int e_s7ph::nh(1..ng,l)
        real e_s7ph::epsarr(l,1..ng)
      end
      if m > 0
        label "!*** MODEPH Parameters"
        int e_s7ph::nyc(1..m,l)
        real e_s7ph::ihisk(1..m,l)
        real e_s7ph::ihism(1..m,l)
        real e_s7ph::iki(1..m,l)
        real e_s7ph::imi(1..m,l)
        real e_s7ph::gyc(1..m,1..m,l)
      end
      for g 1 ng
        let np e_s7ph::nh(g,l)
        if np > 0
          cplx e_s7ph::alfah(1..np,g,l)
          cplx e_s7ph::betah(1..np,g,l)
          cplx e_s7ph::gammah(1..np,g,l)
        end
        if m > 0
          real e_s7ph::oldinterpk(1..m,g,l)
          real e_s7ph::oldinterpm(1..m,g,l)
        end
        let hres hres + np * m * m
        let hstate hstate + np * m
        let hconst hconst + m * m
      end
      for c 1 m
        let np e_s7ph::nyc(c,l)
        if np > 0
          cplx e_s7ph::alfayc(1..np,c,l)
          cplx e_s7ph::xyck(1..np,c,l)
          cplx e_s7ph::xycm(1..np,c,l)
        end
        let ycres ycres + m * np
      end
      let hbuf hbuf + m * (e_s7ph::maxtauj(l) + 1)
    end
    label "!*** Sparse Stored Parameters"
    let hres0 hres
    let ycres0 ycres
    let hstate0 hstate
    let hconst0 hconst
    let hbuf0 hbuf
    int hres ycres hstate hconst hbuf
    range hres hres0 hres0 "phase-domain propagation residues"
    range ycres ycres0 ycres0 "phase-domain admittance residues"
    range hstate hstate0 hstate0 "phase-domain propagation states"
    range hconst hconst0 hconst0 "phase-domain propagation constants"
    range hbuf hbuf0 hbuf0 "phase-domain history entries"
    if hres > 0
      cplx e_s7ph::hserc(1..hres)
    end
    if ycres > 0
      cplx e_s7ph::ycserc(1..ycres)
    end
    if hstate > 0
      cplx e_s7ph::xhk(1..hstate)
      cplx e_s7ph::xhm(1..hstate)
    end
    if hconst > 0
      real e_s7ph::gh(1..hconst)
    end
    if hbuf > 0
      real e_s7ph::ikr(1..hbuf)
      real e_s7ph::imr(1..hbuf)
    end
  end

  int e_s7mfd::linemfd
  if e_s7mfd::linemfd > 0
    label "!*** MFDTD TRANSMISSION LINE DATA"
    label "!*** Basic Data:"
    for l 1 e_s7mfd::linemfd
      name e_s7mfd::tlnamemfd(l)
    end
    int e_s7mfd::nlmodeumfd
    int e_s7mfd::kssmfd(1..e_s7mfd::linemfd)
    int e_s7mfd::mssmfd(1..e_s7mfd::linemfd)
    int e_s7mfd::modemfd(1..e_s7mfd::linemfd)
    label "!Node Numbers (All MFDTD Lines):"
    for s 1 ndde::nd(54)
      int e_s7mfd::knodemfd(s) e_s7mfd::mnodemfd(s)
    end
    free e_s7mfd::inflengthmfd(1..e_s7mfd::linemfd)
    let nc ndde::nd(55)
    let np ndde::nd(56)
    let ns ndde::nd(57)
    for l 1 e_s7mfd::linemfd
      free "!*** Static Data for Line:" l
      int e_s7mfd::nmfd(l)
      int e_s7mfd::npolesmfd(l)
      mreal e_s7mfd::dxmfd(l)
      label "!Zeta1:"
      for i 1 nc
        mreal e_s7mfd::zeta1mfd(i,1..nc,l)
      end
      label "!Xhi1:"
      for i 1 nc
        mreal e_s7mfd::xhi1mfd(i,1..nc,l)
      end
      label "!Zp^-1:"
      for i 1 nc
        mreal e_s7mfd::zplusimfd(i,1..nc,l)
      end
      label "!Zm:"
      for i 1 nc
        mreal e_s7mfd::zminusmfd(i,1..nc,l)
      end
      label "!Yp:"
      for i 1 nc
        mreal e_s7mfd::yplusmfd(i,1..nc,l)
      end
      label "!Yp^-1:"
      for i 1 nc
        mreal e_s7mfd::yplusimfd(i,1..nc,l)
      end
      label "!Ym:"
      for i 1 nc
        mreal e_s7mfd::yminusmfd(i,1..nc,l)
      end
      label "!Yh:"
      for i 1 nc
        mreal e_s7mfd::yhmfd(i,1..nc,l)
      end
      label "!Zeta2:"
      mreal e_s7mfd::zeta2mfd(1..np,l)
      label "!Xhi2:"
      mreal e_s7mfd::xhi2mfd(1..np,l)
      label "!Alpha:"
      for p 1 np
        cplx e_s7mfd::alphamfd(p,l)
      end
      label "!Ai:"
      for i 1 nc
        for j 1 nc
          for p 1 np
            cplx e_s7mfd::aimfd(i,j,p,l)
          end
        end
      end
      free "!*** Dynamic Data for Line:" l
      label "!ISH:"
      mreal e_tldyn::ishmfd(1..nc,l)
      label "!ILH:"
      mreal e_tldyn::irhmfd(1..nc,l)
      label "!History Voltage Array:"
      for s 1 ns
        mreal e_tldyn::vhmfd(1..nc,s,l)
      end
      label "!History Current 1 Array:"
      for s 1 ns
        mreal e_tldyn::ihmfd1(1..nc,s,l)
      end
      label "!History Current 2 Array:"
      for s 1 ns
        mreal e_tldyn::ihmfd2(1..nc,s,l)
      end
      label "!History Current 3 Array:"
      for s 1 ns
        mreal e_tldyn::ihmfd3(1..nc,s,l)
      end
      label "!Current Array:"
      for s 1 ns
        mreal e_tldyn::ihmfd0(1..nc,s,l)
      end
      label "!History Psi:"
      for s 1 ns
        for p 1 np
          for i 1 nc
            cplx e_tldyn::psiihmfd(i,s,p,l)
          end
        end
      end
    end
  end

  if ndde::e_ndim(58) > 0
    for r 1 ndde::nd(58)
      int e_s7::linemodel(r,1..13)
    end
    for r 1 ndde::nd(58)
      for j 1 ndde::nd(5)
        real e_s7::globaldm(1..ndde::nd(5),j,r)
      end
    end
    int e_s7lnk::lnk_server e_s7lnk::lnk_client
    for r 1 ndde::nd(58)
      name e_s7lnk::line_name(r)
    end
    let r 0
    for q 1 e_s7lnk::lnk_client
      scan r r + 1 ndde::nd(58) e_s7::linemodel(r,4) == 2
      let nn e_s7::linemodel(r,5)
      int e_s7lnk::lnk_client_ss(q) nn e_s7lnk::lnk_client_nodes(1..nn,q)
    end
    if snpdat::layout >= 2
      label "!*** Line energy balances"
      for r 1 ndde::nd(58)
        inf real e_tldyn::linebal()SCHEMA" + slots(kNetBlock) + R"SCHEMA(,r)
        if e_s7::linemodel(r,4) == 1
          real e_s0::cdctl(1..ndde::nd(5),2,r)
        end
      end
      optional "!*** Line holdings"
        for r 1 ndde::nd(58)
          real e_tldyn::linebal()SCHEMA" + slots(kHoldingsBlock) + R"SCHEMA(,r)
        end
      end
      set snpdat::line_scales 0
      optional "!*** Line scales"
        set snpdat::line_scales 1
        for r 1 ndde::nd(58)
          real e_tldyn::linebal()SCHEMA" + slots(kScalesBlock) + R"SCHEMA(,r)
        end
      end
      optional "!*** Line growth"
        for r 1 ndde::nd(58)
          real e_tldyn::linebal()SCHEMA" + slots(kGrowthBlock) + R"SCHEMA(,r)
        end
      end
    end
  end

  if ndde::e_ndim(14) > 0
    inf real telmav3::cscs(1..ndde::e_ndim(14))
  end
  if ndde::e_ndim(20) > 0
    inf real telmav3::cscr(1..ndde::e_ndim(20))
  end

  int harmimp::harm_num
  if harmimp::harm_num > 0
    label "!*** HARMONIC SOLUTION DATA"
    int harmimp::harm_type(1..harmimp::harm_num)
    for c 1 6
      int harmimp::harm_node(1..harmimp::harm_num,c)
    end
    int harmimp::harm_ss(1..harmimp::harm_num)
    for c 1 5
      real harmimp::harm_var(1..harmimp::harm_num,c)
    end
  end

section restored READSNP "KORVA: Error while reading snap file"
  for k 1 ndde::e_ndim(21)
    range telmav3::node(k) 0 max(ndde::nd(1), int2::nmat) "node-table entry"
  end
  for k 1 ndde::e_ndim(38)
    range radiolinks::txrx(k) 0 ndde::nd(37) "radio link slot"
  end
  if int2::nmat > 0
    for i 1 int2::nmat
      let n e_s0::mbus(i)
      let b int2::insb(i)
      for k 1 b
        range branches::ief(k,i) 0 n "branch node"
        range branches::iet(k,i) 0 n "branch node"
        range shorted(branches::ief(k,i), branches::iet(k,i)) 0 0 "a branch with both ends on one node"
        range abs(clvi::icntbr(k,i)) 0 5 "chatter counter of a branch"
        let kind abs(int1::iorv(k,i))
        let rec branches::thisbr(k,i)
        if kind == 15
          range branches::thisbr(k,i) 4 - ndde::nd(62) (-1) "record of a table switch"
          let q 0 - rec
          let e rt_config::rtci(q + 1)
          range rt_config::rtci(q + 1) 1 ndde::nd(63) "segments of a table switch"
          range rt_config::rtci(q) 1 ndde::nd(63) - 3 * e - 1 "table of a table switch"
          range abs(rt_config::rtci(q + 2)) 0 e - 1 "segment of a table switch"
          range rt_config::rtci(q + 3) (-1) 1 "last segment change of a table switch"
          range rt_config::rtci(q + 4) 1 b "companion branch of a table switch"
        end
        if kind != 15
          range branches::thisbr(k,i) 0 ndde::nd(28) "component record"
        end
        if kind == 5
          let e nint(branches::ebrof(k,i))
          range nint(branches::ebrof(k,i)) 1 ndde::nd(10) "segments of an arrester"
          range nint(branches::geqof(k,i)) 0 ndde::nd(10) - 3 * e - 1 "table of an arrester"
          range abs(nint(branches::swlevl(k,i))) 0 e - 1 "segment of an arrester"
        end
        if rec > 0
          let type storage::stori(rec)
          if (type == 0 || type == 101) && kind != 5
            range branches::thisbr(k,i) 1 ndde::nd(28) - 5 "source record"
            range storage::stori(rec + 1) 1 ndde::nd(27) "logical slot of a source"
            range storage::stori(rec + 2) 1 ndde::nd(29) - 7 "real slots of a source"
            range storage::stori(rec + 4) 1 int2::nmat "subsystem of a source"
            range storage::stori(rec + 5) 1 int2::insb(storage::stori(rec + 4)) "branch of a source"
          end
          if type >= 10 && type <= 19 && kind != 5 && kind != 15
            range branches::thisbr(k,i) 1 ndde::nd(28) - 7 "valve record"
            range storage::stori(rec + 1) 1 ndde::nd(27) - 1 "logical slots of a valve"
            range storage::stori(rec + 2) 1 ndde::nd(29) - 6 "real slots of a valve"
            range storage::stori(rec + 4) 1 int2::nmat "subsystem of a valve"
            range storage::stori(rec + 5) 1 int2::insb(storage::stori(rec + 4)) "branch of a valve"
            range storage::stori(rec + 7) 0 ndde::nd(10) - 25 "model-store slots of a valve"
          end
          if int1::iorv(k,i) == 5
            range branches::thisbr(k,i) 1 ndde::nd(28) - 1 "arrester record"
            let p storage::stori(rec + 1)
            range storage::stori(rec + 1) 0 ndde::nd(10) - 3 "energy slots of an arrester"
            if nint(e_s2::stor(p + 3)) == 1
              range nint(e_s2::stor(p + 1)) 3 ndde::nd(10) "energy slot of an arrester"
            end
          end
        end
      end
      let nl 0
      let nu 0
      if n > 0
        let nl sparse::lend(n,i)
        let nu sparse::uend(n,i)
      end
      for j 1 n
        range abs(clvi::icntv(j,i)) 0 5 "chatter counter of a node"
        range sparse::lbegin(j,i) 1 nl + 1 "sparsity row start"
        range sparse::lend(j,i) sparse::lbegin(j,i) - 1 nl "sparsity row end"
        range sparse::ubegin(j,i) 1 nu + 1 "sparsity row start"
        range sparse::uend(j,i) sparse::ubegin(j,i) - 1 nu "sparsity row end"
      end
      for p 1 nl
        range sparse::lcol(p,i) 1 n "sparsity column"
      end
      for p 1 nu
        range sparse::ucol(p,i) 1 n "sparsity column"
      end
    end

    for k 1 e_s5::jset
      range abs(e_s5tap::tss(k)) 1 int2::nmat "transformer subsystem"
      let ss abs(e_s5tap::tss(k))
      for w 1 e_s5::msiz(k)
        range e_s5::mcb(w,k) 0 e_s0::mbus(ss) "winding node"
        range e_s5::ncb(w,k) 0 e_s0::mbus(ss) "winding node"
      end
      if e_s5::nummag(k) == 1
        range umec::cor(k) 0 5 "magnetic-circuit core layout"
        let c umec::cor(k)
        range e_s5::msiz(k) umec_windings(c) umec_windings(c) "windings of the core layout"
        range umec::bn(k) umec_branches(c) umec_branches(c) "magnetic branches of the core layout"
      end
    end

    let s0 0
    let nb 0
    let na 0
    let nz 0
    let nt 0
    for l 1 e_s7::line
      range e_s7::kss(l) 1 int2::nmat "line k-end subsystem"
      range e_s7::mss(l) 1 int2::nmat "line m-end subsystem"
      range e_s7::model(l) 0 1 "line model"
      range e_s7::mode(l) 0 ndde::nd(5) "line conductors"
      let m e_s7::mode(l)
      range s0 + m 0 e_s7::nlmodeu "line conductor slots"
      for q 1 m
        let s s0 + q
        range e_s7::knode(s) 1 e_s0::mbus(e_s7::kss(l)) "line k-end node"
        range e_s7::mnode(s) 1 e_s0::mbus(e_s7::mss(l)) "line m-end node"
        range e_s7::nt(s) 1 ndde::nd(31) "travel steps of a mode"
        range e_s7::m1(s) 1 e_s7::nt(s) "buffer position of a mode"
        range e_s7::npolea(s) 0 ndde::nd(34) "attenuation poles of a mode"
        range e_s7::npolez(s) 0 ndde::nd(35) "surge-impedance poles of a mode"
        let nb nb + e_s7::nt(s)
        let na na + e_s7::npolea(s)
        let nz nz + e_s7::npolez(s)
      end
      let s0 s0 + m
      let nt nt + m * m
    end
    range s0 e_s7::nlmodeu e_s7::nlmodeu "line conductor slots"
    range nb e_s7::ntwbufu e_s7::ntwbufu "travelling-wave buffer entries"
    range na e_s7::npolau e_s7::npolau "attenuation poles"
    range nz e_s7::npolzu e_s7::npolzu "surge-impedance poles"
    range nt e_s7::ntermtu e_s7::ntermtu "transformation entries"

    let s0 0
    for l 1 e_s7ph::lineph
      range e_s7ph::kssph(l) 1 int2::nmat "phase-domain line k-end subsystem"
      range e_s7ph::mssph(l) 1 int2::nmat "phase-domain line m-end subsystem"
      range e_s7ph::modeph(l) 0 min(ndde::nd(5), ndde::nd(43)) "phase-domain line conductors"
      let m e_s7ph::modeph(l)
      range s0 + m 0 e_s7ph::nlmodeuph "phase-domain conductor slots"
      for q 1 m
        range e_s7ph::knodeph(s0 + q) 1 e_s0::mbus(e_s7ph::kssph(l)) "phase-domain line k-end node"
        range e_s7ph::mnodeph(s0 + q) 1 e_s0::mbus(e_s7ph::mssph(l)) "phase-domain line m-end node"
        range e_s7ph::nyc(q,l) 0 ndde::nd(49) "admittance poles of a conductor"
      end
      let s0 s0 + m
      range e_s7ph::maxtauj(l) 0 ndde::nd(44) "longest delay of a phase-domain line"
      let mlen e_s7ph::maxtauj(l) + 1
      range e_s7ph::ppek(l) 0 mlen "history position of a phase-domain line"
      for g 1 e_s7ph::ng(l)
        range e_s7ph::tauj(l,g) 1 e_s7ph::maxtauj(l) "delay of a propagation group"
        range e_s7ph::pek2(g,l) 1 mlen "history position of a propagation group"
        range e_s7ph::nh(g,l) 0 ndde::nd(49) "poles of a propagation group"
      end
    end
    range s0 e_s7ph::nlmodeuph e_s7ph::nlmodeuph "phase-domain conductor slots"

    let s0 0
    for l 1 e_s7mfd::linemfd
      range e_s7mfd::kssmfd(l) 1 int2::nmat "MFDTD line k-end subsystem"
      range e_s7mfd::mssmfd(l) 1 int2::nmat "MFDTD line m-end subsystem"
      range e_s7mfd::modemfd(l) 0 min(ndde::nd(5), ndde::nd(55)) "MFDTD line conductors"
      let m e_s7mfd::modemfd(l)
      range s0 + m 0 ndde::nd(54) "MFDTD conductor slots"
      for q 1 m
        range e_s7mfd::knodemfd(s0 + q) 1 e_s0::mbus(e_s7mfd::kssmfd(l)) "MFDTD line k-end node"
        range e_s7mfd::mnodemfd(s0 + q) 1 e_s0::mbus(e_s7mfd::mssmfd(l)) "MFDTD line m-end node"
      end
      let s0 s0 + m
      range e_s7mfd::nmfd(l) 1 ndde::nd(57) - 1 "segments of an MFDTD line"
      range e_s7mfd::npolesmfd(l) 0 ndde::nd(56) "poles of an MFDTD line"
    end

    let c01 0
    let c2 0
    let c3 0
    let s01 0
    let s2 0
    let s3 0
    let servers 0
    let clients 0
    for r 1 e_s7::img
      let code e_s7::linemodel(r,1)
      let role e_s7::linemodel(r,4)
      range e_s7::linemodel(r,1) (-1) 3 "model of a line entity"
      range e_s7::linemodel(r,4) 0 2 "LNK role of a line entity"
      range e_s7::linemodel(r,5) 0 ndde::nd(5) "conductors of a line entity"
      let n e_s7::linemodel(r,5)
      if code == -1
        range e_s7::linemodel(r,4) 2 2 "LNK role of a client end"
        range e_s7::linemodel(r,2) 0 0 "model row of a client end"
        range e_s7::linemodel(r,3) 0 0 "first slot of a client end"
        let clients clients + 1
      end
      if code >= 0
        range e_s7::linemodel(r,4) 0 1 "LNK role of a line"
      end
      if role == 1
        let servers servers + 1
      end
      if code == 0 || code == 1
        let c01 c01 + 1
        range c01 1 e_s7::line "lines of models 0 and 1 in the entity table"
        range e_s7::linemodel(r,2) c01 c01 "model row of a line entity"
        range e_s7::linemodel(r,3) s01 s01 "first slot of a line entity"
        range e_s7::linemodel(r,5) e_s7::mode(c01) e_s7::mode(c01) "conductors of a line entity"
        range e_s7::model(c01) code code "line model of a line entity"
        let s01 s01 + n
      end
      if code == 2
        let c2 c2 + 1
        range c2 1 e_s7ph::lineph "phase-domain lines in the entity table"
        range e_s7::linemodel(r,2) c2 c2 "model row of a line entity"
        range e_s7::linemodel(r,3) s2 s2 "first slot of a line entity"
        range e_s7::linemodel(r,5) e_s7ph::modeph(c2) e_s7ph::modeph(c2) "conductors of a line entity"
        let s2 s2 + n
      end
      if code == 3
        let c3 c3 + 1
        range c3 1 e_s7mfd::linemfd "MFDTD lines in the entity table"
        range e_s7::linemodel(r,2) c3 c3 "model row of a line entity"
        range e_s7::linemodel(r,3) s3 s3 "first slot of a line entity"
        range e_s7::linemodel(r,5) e_s7mfd::modemfd(c3) e_s7mfd::modemfd(c3) "conductors of a line entity"
        let s3 s3 + n
      end
      range e_s7::linemodel(r,7) 0 ndde::nd(14) "k-end control signals sent"
      range e_s7::linemodel(r,9) 0 ndde::nd(20) "k-end control signals received"
      range e_s7::linemodel(r,11) 0 ndde::nd(14) "m-end control signals sent"
      range e_s7::linemodel(r,13) 0 ndde::nd(20) "m-end control signals received"
      if e_s7::linemodel(r,7) > 0
        range e_s7::linemodel(r,6) 1 ndde::nd(14) - e_s7::linemodel(r,7) + 1 "first k-end control signal sent"
      end
      if e_s7::linemodel(r,9) > 0
        range e_s7::linemodel(r,8) 1 ndde::nd(20) - e_s7::linemodel(r,9) + 1 "first k-end control signal received"
      end
      if e_s7::linemodel(r,11) > 0
        range e_s7::linemodel(r,10) 1 ndde::nd(14) - e_s7::linemodel(r,11) + 1 "first m-end control signal sent"
      end
      if e_s7::linemodel(r,13) > 0
        range e_s7::linemodel(r,12) 1 ndde::nd(20) - e_s7::linemodel(r,13) + 1 "first m-end control signal received"
      end
    end
    range c01 e_s7::line e_s7::line "lines of models 0 and 1 in the entity table"
    range c2 e_s7ph::lineph e_s7ph::lineph "phase-domain lines in the entity table"
    range c3 e_s7mfd::linemfd e_s7mfd::linemfd "MFDTD lines in the entity table"

    if ndde::e_ndim(58) > 0
      range e_s7lnk::lnk_server 0 ndde::nd(69) "LNK server ends"
      range e_s7lnk::lnk_client 0 ndde::nd(70) "LNK client ends"
      range servers e_s7lnk::lnk_server e_s7lnk::lnk_server "LNK server ends in the entity table"
      range clients e_s7lnk::lnk_client e_s7lnk::lnk_client "LNK client ends in the entity table"
      let r 0
      for q 1 e_s7lnk::lnk_client
        range e_s7lnk::lnk_client_ss(q) 1 int2::nmat "LNK client subsystem"
        scan r r + 1 e_s7::img e_s7::linemodel(r,4) == 2
        for j 1 e_s7::linemodel(r,5)
          range e_s7lnk::lnk_client_nodes(j,q) 1 e_s0::mbus(e_s7lnk::lnk_client_ss(q)) "LNK client node"
        end
      end
    end
  end
)SCHEMA";
  // The last section, restored, tests an index before using it as one: kss(l) must lie in 1..nmat
  // before mbus(kss(l)) bounds a node. Running sums tie tables together: modes 3 and 2 take
  // conductor slots 1 to 3 and 4 to 5, so s0 ends at 5 and must equal nlmodeu, while column 3 of
  // linemodel holds the 0-based starts 0 and 3. A table switch keeps its record negated: thisbr
  // -12 gives q = 12, and the lower bound 4 - nd(62) keeps q + 4 within nd(62). New checks must
  // keep this order.
  return text;
}

}  // namespace kv::snap
