/*
 * Describes the engine's arrays in one table and does the size arithmetic on it. A row ties an
 * array to its extents, its allocation group and its clearing class; an extent is a Dim, either
 * fixed or computed from the ND sizes when asked. Sizes are worked out in two ways: from a
 * WideSizes the caller supplies, in 64 bits, to judge a request beforehand, or from ndde::nd as
 * ints, to allocate. Nothing is allocated here; callers walk engine_arrays() and act on the arrays
 * through the rows, so a row's group and position decide when its array is made.
 */
#include "runctl/array_table.h"

#include <algorithm>
#include <complex>
#include <limits>
#include <string>

#include "lines/balance_slots.h"
#include "state/branches.h"
#include "state/clvi.h"
#include "state/e_s0.h"
#include "state/e_s2.h"
#include "state/e_s4.h"
#include "state/e_s5.h"
#include "state/e_s5tap.h"
#include "state/e_s7.h"
#include "state/e_s7lnk.h"
#include "state/e_s7mfd.h"
#include "state/e_s7ph.h"
#include "state/e_s8.h"
#include "state/e_tldyn.h"
#include "state/e_tlint.h"
#include "state/harmimp.h"
#include "state/ideal.h"
#include "state/int1.h"
#include "state/int2.h"
#include "state/int4.h"
#include "state/ndde.h"
#include "state/options.h"
#include "state/outppp.h"
#include "state/pf_display.h"
#include "state/radiolinks.h"
#include "state/rt_config.h"
#include "state/sparse.h"
#include "state/spcial.h"
#include "state/storage.h"
#include "state/telmav3.h"
#include "state/temp1.h"
#include "state/temp2.h"
#include "state/temp3.h"
#include "state/umec.h"

namespace kv {

// Multiplies two counts and stops at the largest 64-bit value instead of overflowing, which for
// signed integers would be undefined behaviour. That value then serves as the mark for too large
// to count: refusal() and count_text in allocation.cpp compare against it. A product that is
// exactly the limit reads the same as an overflow.
std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Zero and negative factors are dealt with first, for two reasons: b is the divisor in the next
  // line, and a zero must win over a saturated partner, so that an array with one empty extent
  // counts 0 elements however large the others are. A negative size is treated as empty.
  if (a <= 0 || b <= 0) return 0;
  // The test divides rather than multiplies, so it cannot itself overflow, and it is exact: for
  // positive integers a * b fits just when a is at most kMax / b rounded down. With b = 8 that
  // bound is 1152921504606846975; this a gives 9223372036854775800, while an a one larger would
  // need 9223372036854775808 and returns kMax instead.
  return a > kMax / b ? kMax : a * b;
}

// Adds byte counts under the same ceiling. Both arguments must be zero or more: the results of
// saturating_product meet this, and so does a running total that starts at 0. Once a total has
// reached the limit, further additions leave it there, so a loop over the table need not stop
// early.
std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // kMax - b is the largest a that still fits. With b = 0 it is kMax, so a saturated a passes
  // through unchanged; with b = kMax it is 0, so an a of 1 or more gives the limit again.
  return a > kMax - b ? kMax : a + b;
}

// Gives the memory of one element from the array's element type and, for texts, its width. The
// number of elements plays no part, so ArraySpec::bytes can price an array before it exists and
// held_bytes can price one that does. The figures come from sizeof and so follow the platform's
// types.
std::int64_t element_bytes(const ArrayBase& a) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point here
  // when Elem gains one. Text leaves by break instead of return because its size depends on the
  // width read below; a value not listed would take that path as well.
  switch (a.elem()) {
    case Elem::real:
      return sizeof(double);
    case Elem::integer:
      return sizeof(int);
    case Elem::logical:
      return sizeof(bool);
    case Elem::complex:
      return sizeof(std::complex<double>);
    case Elem::text:
      break;
  }
  // A text longer than the string's own buffer keeps its characters apart.
  const std::int64_t width = a.text_width();
  // A width of 15 or less is taken to fit inside the string object, the usual in-place capacity of
  // libstdc++ strings; a wider text adds its characters and one byte for the terminator. Where a
  // std::string takes 32 bytes, a width of 12 costs 32 and a width of 200 costs 32 + 201 = 233.
  // The allocator's own bookkeeping is not included, so for wide texts the figure is a little
  // below real use.
  return static_cast<std::int64_t>(sizeof(std::string)) + (width > 15 ? width + 1 : 0);
}

// Evaluates one extent against sizes handed in by the caller, without reading ndde::nd. This lets
// refusal() try out sizes, such as one dimension put at its least, while the live sizes stay as
// they are. The result is 64-bit, so an extent beyond the int range is seen as it is and can be
// refused, where the overload without arguments would cut it down.
std::int64_t Dim::value(const WideSizes& nd) const {
  // k_ = 0 marks a fixed extent, such as the 13 of e_s7::linemodel or the 23 of umec::dphi.
  // Dimension numbers start at 1, which keeps 0 free for this.
  if (k_ == 0) return fixed_;
  // Covers the three forms the table uses: a plain size, a multiple and a sum of two. With ND3 =
  // 6, 2 * ND3 gives 12; with ND69 = 4 and ND70 = 3, ND69 + ND70 gives 7. The factor applies to
  // the first size alone, and k2_ = 0 means that there is no second.
  return factor_ * nd[k_] + (k2_ != 0 ? nd[k2_] : 0);
}

// Evaluates the extent at the live sizes, for shape() and so for the real allocation. ndde::nd
// must therefore hold the final values before this is called: allocate_nd runs put_nd first, and
// allocate_pf writes its five entries before its arrays are made.
int Dim::value() const {
  WideSizes nd{};
  // The sizes are copied into 64-bit entries so that both overloads share one formula and the
  // arithmetic is done before the result is narrowed. Entry 0 stays at 0, since dimensions count
  // from 1.
  for (int k = 1; k <= 70; ++k) nd[k] = ndde::nd[k];
  // Narrowing comes last and is capped, because sizes that fit an int may no longer do so after
  // the formula: ND3 = 1500000000 makes 2 * ND3 = 3000000000, which comes back as 2147483647 and
  // not as a wrapped, negative number. The capped figure is not the true extent, so whether an
  // array can be had is decided on the 64-bit overload. The template argument is spelled out
  // because the two values differ in type.
  return static_cast<int>(std::min<std::int64_t>(value(nd), std::numeric_limits<int>::max()));
}

// Gives the extents as the ints that allocate_one passes on. The result has four entries whatever
// the rank, so callers pair it with rank() and read that many: a 0 within the rank is an empty
// extent, while a 0 past it just marks an unused place.
std::array<int, 4> ArraySpec::shape() const {
  std::array<int, 4> e{};
  // value() is asked for the extents in use alone. For e_s5::sm, entered as {ND3, ND3, ND4}, ND3 =
  // 6 and ND4 = 20 give {6, 6, 20, 0}; the last 0 could not be mistaken for a real extent of 1.
  for (int d = 0; d < 4; ++d) e[d] = extents[d].used() ? extents[d].value() : 0;
  return e;
}

// Counts the elements the array would have at the sizes nd, whether or not it exists yet.
// refusal() holds this against kMaxElements, so the count must stay meaningful past the int range;
// it saturates instead of wrapping. For the memory an array occupies now, held_bytes reads the
// size of the array itself.
std::int64_t ArraySpec::elements(const WideSizes& nd) const {
  // The product starts at 1, the neutral factor; starting at 0 would keep it at 0.
  std::int64_t n = 1;
  // Multiplies the extents one after the other. For e_s7mfd::aimfd, entered as {ND55, ND55, ND56,
  // ND53}, the sizes ND55 = 6, ND56 = 20 and ND53 = 3 give 6, 36, 720 and then 2160. The loop ends
  // at rank() and not at 4, since an unused place is no factor and a 0 there would wipe out the
  // product.
  for (int d = 0; d < rank(); ++d) n = saturating_product(n, extents[d].value(nd));
  return n;
}

// Gives the memory the elements would take at the sizes nd, the figure demand() adds up for arrays
// about to be made. It covers the elements alone, not the array object or what the allocator adds.
std::int64_t ArraySpec::bytes(const WideSizes& nd) const {
  // A count that has already saturated stays at the limit, since an element takes at least one
  // byte; an empty array costs 0. The 2160 elements worked out for elements() would come to 17280
  // bytes as 8-byte reals.
  return saturating_product(elements(nd), element_bytes(array));
}

namespace {

// ND3 stands for whatever size dimension 3 has when value() is called, not for a number fixed
// here. The number is the index into ndde::nd and WideSizes, and the loops over the sizes run to
// 70, so a new dimension needs those extended too. A table row gives name, array, up to four
// extents, group, clearing class and, for telmav3::dx_array, the condition that ties it to a
// snapshot start. e_s4::pgb, outppp::mpgbi and outppp::pgbname are resized together by
// reallocate_pgb, so their extent ND13 must stay common.
constexpr Dim ND1 = Dim::nd(1), ND2 = Dim::nd(2), ND3 = Dim::nd(3), ND4 = Dim::nd(4),
              ND5 = Dim::nd(5), ND6 = Dim::nd(6), ND7 = Dim::nd(7), ND8 = Dim::nd(8),
              ND9 = Dim::nd(9), ND10 = Dim::nd(10), ND11 = Dim::nd(11), ND12 = Dim::nd(12),
              ND13 = Dim::nd(13), ND14 = Dim::nd(14), ND15 = Dim::nd(15), ND16 = Dim::nd(16),
              ND17 = Dim::nd(17), ND18 = Dim::nd(18), ND19 = Dim::nd(19), ND20 = Dim::nd(20),
              ND21 = Dim::nd(21), ND22 = Dim::nd(22), ND23 = Dim::nd(23), ND24 = Dim::nd(24),
              ND25 = Dim::nd(25), ND26 = Dim::nd(26), ND27 = Dim::nd(27), ND28 = Dim::nd(28),
              ND29 = Dim::nd(29), ND30 = Dim::nd(30), ND31 = Dim::nd(31), ND32 = Dim::nd(32),
              ND33 = Dim::nd(33), ND34 = Dim::nd(34), ND35 = Dim::nd(35), ND36 = Dim::nd(36),
              ND37 = Dim::nd(37), ND38 = Dim::nd(38), ND39 = Dim::nd(39), ND40 = Dim::nd(40),
              ND41 = Dim::nd(41), ND42 = Dim::nd(42), ND43 = Dim::nd(43), ND44 = Dim::nd(44),
              ND45 = Dim::nd(45), ND46 = Dim::nd(46), ND47 = Dim::nd(47), ND48 = Dim::nd(48),
              ND49 = Dim::nd(49), ND50 = Dim::nd(50), ND51 = Dim::nd(51), ND52 = Dim::nd(52),
              ND53 = Dim::nd(53), ND54 = Dim::nd(54), ND55 = Dim::nd(55), ND56 = Dim::nd(56),
              ND57 = Dim::nd(57), ND58 = Dim::nd(58), ND59 = Dim::nd(59), ND60 = Dim::nd(60),
              ND61 = Dim::nd(61), ND62 = Dim::nd(62), ND63 = Dim::nd(63), ND64 = Dim::nd(64),
              ND65 = Dim::nd(65), ND66 = Dim::nd(66), ND67 = Dim::nd(67), ND68 = Dim::nd(68),
              ND69 = Dim::nd(69), ND70 = Dim::nd(70);

// Group by group in allocation order; within a group, module by module.
const ArraySpec kEngineArrays[] = {
    {"e_s0::ccin", e_s0::ccin, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::vdc", e_s0::vdc, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::ccgm", e_s0::ccgm, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::ccgmd", e_s0::ccgmd, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::ccli", e_s0::ccli, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::ggin", e_s0::ggin, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::ca", e_s0::ca, {ND1}, Group::s, Cleared::no},
    {"e_s0::mbus", e_s0::mbus, {ND2}, Group::s, Cleared::everyRun},
    {"e_s0::idealss", e_s0::idealss, {ND2}, Group::s, Cleared::everyRun},
    {"e_s0::enabccin", e_s0::enabccin, {ND1, ND2}, Group::s, Cleared::everyRun},
    {"e_s0::cdctr", e_s0::cdctr, {ND3, ND4}, Group::s, Cleared::everyRun},
    {"e_s0::cdctro", e_s0::cdctro, {ND3, ND4}, Group::s, Cleared::everyRun},
    {"e_s0::cdctl", e_s0::cdctl, {ND5, 2, ND58}, Group::s, Cleared::no},
    {"e_s2::stor", e_s2::stor, {ND10}, Group::s, Cleared::everyRun},
    {"e_s4::var", e_s4::var, {ND11}, Group::s, Cleared::firstRun},
    {"e_s4::con", e_s4::con, {ND12}, Group::s, Cleared::no},
    {"e_s4::pgb", e_s4::pgb, {ND13}, Group::s, Cleared::everyRun},
    {"outppp::mpgbi", outppp::mpgbi, {ND13}, Group::s, Cleared::no},
    {"outppp::pgbname", outppp::pgbname, {ND13}, Group::s, Cleared::no},
    {"e_s5::sm", e_s5::sm, {ND3, ND3, ND4}, Group::s, Cleared::no},
    {"e_s5::hm", e_s5::hm, {ND3, ND3, ND4}, Group::s, Cleared::no},
    {"e_s5::ccmc", e_s5::ccmc, {ND3, ND4}, Group::s, Cleared::everyRun},
    {"e_s5::ccmcd", e_s5::ccmcd, {ND3, ND4}, Group::s, Cleared::everyRun},
    {"e_s5::tdatatmp", e_s5::tdatatmp, {2 * ND3}, Group::s, Cleared::no},
    {"e_s5::mcb", e_s5::mcb, {ND3, ND4}, Group::s, Cleared::no},
    {"e_s5::ncb", e_s5::ncb, {ND3, ND4}, Group::s, Cleared::no},
    {"e_s5::msiz", e_s5::msiz, {ND4}, Group::s, Cleared::no},
    {"e_s5::numt", e_s5::numt, {ND2}, Group::s, Cleared::everyRun},
    {"e_s5::nummag", e_s5::nummag, {ND4}, Group::s, Cleared::everyRun},
    {"e_s5tap::lorig", e_s5tap::lorig, {ND3, ND3, ND4}, Group::s, Cleared::no},
    {"e_s5tap::rorig", e_s5tap::rorig, {ND3, ND3, ND4}, Group::s, Cleared::no},
    {"e_s5tap::tss", e_s5tap::tss, {ND4}, Group::s, Cleared::no},
    {"e_s7::vdck", e_s7::vdck, {ND36}, Group::s, Cleared::no},
    {"e_s7::vdcm", e_s7::vdcm, {ND36}, Group::s, Cleared::no},
    {"e_s7::ck", e_s7::ck, {ND36}, Group::s, Cleared::no},
    {"e_s7::cm", e_s7::cm, {ND36}, Group::s, Cleared::no},
    {"e_s7::ckk", e_s7::ckk, {ND36}, Group::s, Cleared::no},
    {"e_s7::cmm", e_s7::cmm, {ND36}, Group::s, Cleared::no},
    {"e_s7::a0a", e_s7::a0a, {ND36}, Group::s, Cleared::no},
    {"e_s7::a0y", e_s7::a0y, {ND36}, Group::s, Cleared::no},
    {"e_s7::fnt", e_s7::fnt, {ND36}, Group::s, Cleared::no},
    {"e_s7::fk", e_s7::fk, {ND36, 2}, Group::s, Cleared::no},
    {"e_s7::fm", e_s7::fm, {ND36, 2}, Group::s, Cleared::no},
    {"e_s7::bk", e_s7::bk, {ND31}, Group::s, Cleared::no},
    {"e_s7::bm", e_s7::bm, {ND31}, Group::s, Cleared::no},
    {"e_s7::vk", e_s7::vk, {ND31}, Group::s, Cleared::no},
    {"e_s7::vm", e_s7::vm, {ND31}, Group::s, Cleared::no},
    {"e_s7::ti", e_s7::ti, {ND32}, Group::s, Cleared::no},
    {"e_s7::skvt", e_s7::skvt, {ND33}, Group::s, Cleared::no},
    {"e_s7::smvt", e_s7::smvt, {ND33}, Group::s, Cleared::no},
    {"e_s7::skit", e_s7::skit, {ND33}, Group::s, Cleared::no},
    {"e_s7::smit", e_s7::smit, {ND33}, Group::s, Cleared::no},
    {"e_s7::alphat", e_s7::alphat, {ND33}, Group::s, Cleared::no},
    {"e_s7::lamdat", e_s7::lamdat, {ND33}, Group::s, Cleared::no},
    {"e_s7::mut", e_s7::mut, {ND33}, Group::s, Cleared::no},
    {"e_s7::dm", e_s7::dm, {ND5, ND5}, Group::s, Cleared::no},
    {"e_s7::dn", e_s7::dn, {ND5, ND5}, Group::s, Cleared::no},
    {"e_s7::a", e_s7::a, {ND8}, Group::s, Cleared::no},
    {"e_s7::p", e_s7::p, {ND8}, Group::s, Cleared::no},
    {"e_s7::z", e_s7::z, {ND8}, Group::s, Cleared::no},
    {"e_s7::ska", e_s7::ska, {ND34}, Group::s, Cleared::no},
    {"e_s7::sma", e_s7::sma, {ND34}, Group::s, Cleared::no},
    {"e_s7::alphaa", e_s7::alphaa, {ND34}, Group::s, Cleared::no},
    {"e_s7::lamdaa", e_s7::lamdaa, {ND34}, Group::s, Cleared::no},
    {"e_s7::mua", e_s7::mua, {ND34}, Group::s, Cleared::no},
    {"e_s7::zreq", e_s7::zreq, {ND35}, Group::s, Cleared::no},
    {"e_s7::zgc", e_s7::zgc, {ND35}, Group::s, Cleared::no},
    {"e_s7::cky", e_s7::cky, {ND35}, Group::s, Cleared::no},
    {"e_s7::cmy", e_s7::cmy, {ND35}, Group::s, Cleared::no},
    {"e_s7::splitk", e_s7::splitk, {ND6}, Group::s, Cleared::no},
    {"e_s7::shapek", e_s7::shapek, {2, ND6}, Group::s, Cleared::no},
    {"e_s7::npolet", e_s7::npolet, {ND32}, Group::s, Cleared::no},
    {"e_s7::npolez", e_s7::npolez, {ND36}, Group::s, Cleared::no},
    {"e_s7::npolea", e_s7::npolea, {ND36}, Group::s, Cleared::no},
    {"e_s7::nt", e_s7::nt, {ND36}, Group::s, Cleared::no},
    {"e_s7::m1", e_s7::m1, {ND36}, Group::s, Cleared::no},
    {"e_s7::kss", e_s7::kss, {ND6}, Group::s, Cleared::no},
    {"e_s7::mss", e_s7::mss, {ND6}, Group::s, Cleared::no},
    {"e_s7::mode", e_s7::mode, {ND6}, Group::s, Cleared::no},
    {"e_s7::mnode", e_s7::mnode, {ND36}, Group::s, Cleared::no},
    {"e_s7::knode", e_s7::knode, {ND36}, Group::s, Cleared::no},
    {"e_s7::model", e_s7::model, {ND6}, Group::s, Cleared::no},
    {"e_s7::inflength", e_s7::inflength, {ND6}, Group::s, Cleared::no},
    {"e_s7::tlname", e_s7::tlname, {ND6}, Group::s, Cleared::no},
    {"e_s7::linemodel", e_s7::linemodel, {ND58, 13}, Group::s, Cleared::everyRun},
    {"e_s7::globaldm", e_s7::globaldm, {ND5, ND5, ND58}, Group::s, Cleared::everyRun},
    {"e_s7::fitverdict", e_s7::fitverdict, {ND58}, Group::s, Cleared::everyRun},
    {"e_s7ph::tauj", e_s7ph::tauj, {ND41, ND43}, Group::s, Cleared::everyRun},
    {"e_s7ph::maxtauj", e_s7ph::maxtauj, {ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::epsarr", e_s7ph::epsarr, {ND41, ND43}, Group::s, Cleared::everyRun},
    {"e_s7ph::ihisk", e_s7ph::ihisk, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::ihism", e_s7ph::ihism, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::iki", e_s7ph::iki, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::imi", e_s7ph::imi, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::gyc", e_s7ph::gyc, {ND43, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::oldinterpk", e_s7ph::oldinterpk, {ND43, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::oldinterpm", e_s7ph::oldinterpm, {ND43, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::ikr", e_s7ph::ikr, {ND44}, Group::s, Cleared::everyRun},
    {"e_s7ph::imr", e_s7ph::imr, {ND44}, Group::s, Cleared::everyRun},
    {"e_s7ph::gh", e_s7ph::gh, {ND45}, Group::s, Cleared::everyRun},
    {"e_s7ph::hserc", e_s7ph::hserc, {ND46}, Group::s, Cleared::everyRun},
    {"e_s7ph::ycserc", e_s7ph::ycserc, {ND47}, Group::s, Cleared::everyRun},
    {"e_s7ph::xhk", e_s7ph::xhk, {ND48}, Group::s, Cleared::everyRun},
    {"e_s7ph::xhm", e_s7ph::xhm, {ND48}, Group::s, Cleared::everyRun},
    {"e_s7ph::alfayc", e_s7ph::alfayc, {ND49, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::alfah", e_s7ph::alfah, {ND49, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::xyck", e_s7ph::xyck, {ND49, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::xycm", e_s7ph::xycm, {ND49, ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::nyc", e_s7ph::nyc, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::nh", e_s7ph::nh, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::ng", e_s7ph::ng, {ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::pek2", e_s7ph::pek2, {ND43, ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::ppek", e_s7ph::ppek, {ND41}, Group::s, Cleared::everyRun},
    {"e_s7ph::kssph", e_s7ph::kssph, {ND41}, Group::s, Cleared::no},
    {"e_s7ph::mssph", e_s7ph::mssph, {ND41}, Group::s, Cleared::no},
    {"e_s7ph::modeph", e_s7ph::modeph, {ND41}, Group::s, Cleared::no},
    {"e_s7ph::inflengthph", e_s7ph::inflengthph, {ND41}, Group::s, Cleared::no},
    {"e_s7ph::tlnameph", e_s7ph::tlnameph, {ND41}, Group::s, Cleared::no},
    {"e_s7ph::mnodeph", e_s7ph::mnodeph, {ND42}, Group::s, Cleared::no},
    {"e_s7ph::knodeph", e_s7ph::knodeph, {ND42}, Group::s, Cleared::no},
    {"e_s7ph::betah", e_s7ph::betah, {ND49, ND43, ND41}, Group::s, Cleared::no},
    {"e_s7ph::gammah", e_s7ph::gammah, {ND49, ND43, ND41}, Group::s, Cleared::no},
    {"e_s7mfd::kssmfd", e_s7mfd::kssmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::mssmfd", e_s7mfd::mssmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::modemfd", e_s7mfd::modemfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::inflengthmfd", e_s7mfd::inflengthmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::tlnamemfd", e_s7mfd::tlnamemfd, {ND53}, Group::s, Cleared::no},
    {"e_s7mfd::mnodemfd", e_s7mfd::mnodemfd, {ND54}, Group::s, Cleared::everyRun},
    {"e_s7mfd::knodemfd", e_s7mfd::knodemfd, {ND54}, Group::s, Cleared::everyRun},
    {"e_s7mfd::nmfd", e_s7mfd::nmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::npolesmfd", e_s7mfd::npolesmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::alphamfd", e_s7mfd::alphamfd, {ND56, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::aimfd", e_s7mfd::aimfd, {ND55, ND55, ND56, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::zeta2mfd", e_s7mfd::zeta2mfd, {ND56, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::xhi2mfd", e_s7mfd::xhi2mfd, {ND56, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::zeta1mfd", e_s7mfd::zeta1mfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::xhi1mfd", e_s7mfd::xhi1mfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::zplusimfd", e_s7mfd::zplusimfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::zminusmfd", e_s7mfd::zminusmfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::yplusmfd", e_s7mfd::yplusmfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::yplusimfd", e_s7mfd::yplusimfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::yminusmfd", e_s7mfd::yminusmfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::yhmfd", e_s7mfd::yhmfd, {ND55, ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_s7mfd::dxmfd", e_s7mfd::dxmfd, {ND53}, Group::s, Cleared::everyRun},
    {"e_tlint::rc", e_tlint::rc, {ND8}, Group::s, Cleared::no},
    {"e_tlint::pc", e_tlint::pc, {ND8}, Group::s, Cleared::no},
    {"e_tlint::ycsera", e_tlint::ycsera, {ND43, ND49}, Group::s, Cleared::no},
    {"e_tlint::yckladd", e_tlint::yckladd, {ND43, ND43, ND49}, Group::s, Cleared::no},
    {"e_tlint::lambyc", e_tlint::lambyc, {ND43, ND49}, Group::s, Cleared::no},
    {"e_tlint::muyc", e_tlint::muyc, {ND43, ND49}, Group::s, Cleared::no},
    {"e_tlint::hsera", e_tlint::hsera, {ND43, ND49}, Group::s, Cleared::no},
    {"e_tlint::ycserd", e_tlint::ycserd, {ND43, ND43}, Group::s, Cleared::no},
    {"e_tlint::tau", e_tlint::tau, {ND43}, Group::s, Cleared::no},
    {"e_tlint::knodet", e_tlint::knodet, {ND5}, Group::s, Cleared::no},
    {"e_tlint::mnodet", e_tlint::mnodet, {ND5}, Group::s, Cleared::no},
    {"e_tlint::rmfd", e_tlint::rmfd, {ND55, ND55}, Group::s, Cleared::everyRun},
    {"e_tlint::dlmfd", e_tlint::dlmfd, {ND55, ND55}, Group::s, Cleared::everyRun},
    {"e_tlint::gmfd", e_tlint::gmfd, {ND55, ND55}, Group::s, Cleared::everyRun},
    {"e_tlint::cmfd", e_tlint::cmfd, {ND55, ND55}, Group::s, Cleared::everyRun},
    {"e_tlint::gamamfd", e_tlint::gamamfd, {ND55, ND55}, Group::s, Cleared::everyRun},
    {"e_s7lnk::line_name", e_s7lnk::line_name, {ND58}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_server_port", e_s7lnk::lnk_server_port, {ND69}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_server_receive", e_s7lnk::lnk_server_receive, {ND69}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_server_vol", e_s7lnk::lnk_server_vol, {ND5, ND69}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_client_ss", e_s7lnk::lnk_client_ss, {ND70}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_client_nodes", e_s7lnk::lnk_client_nodes, {ND5, ND70}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_client_port", e_s7lnk::lnk_client_port, {ND70}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_client_receive", e_s7lnk::lnk_client_receive, {ND70}, Group::s, Cleared::no},
    {"e_s7lnk::lnk_host", e_s7lnk::lnk_host, {ND69 + ND70}, Group::s, Cleared::no},
    {"e_tldyn::interpk", e_tldyn::interpk, {ND43, ND43, ND41}, Group::s, Cleared::no},
    {"e_tldyn::interpm", e_tldyn::interpm, {ND43, ND43, ND41}, Group::s, Cleared::no},
    {"e_tldyn::iik", e_tldyn::iik, {ND43}, Group::s, Cleared::no},
    {"e_tldyn::iim", e_tldyn::iim, {ND43}, Group::s, Cleared::no},
    {"e_tldyn::pek1", e_tldyn::pek1, {ND43, ND41}, Group::s, Cleared::no},
    {"e_tldyn::vhmfd", e_tldyn::vhmfd, {ND55, ND57, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::ismfd", e_tldyn::ismfd, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::irmfd", e_tldyn::irmfd, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::ishmfd", e_tldyn::ishmfd, {ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::irhmfd", e_tldyn::irhmfd, {ND55, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::iomfd1", e_tldyn::iomfd1, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::iomfd2", e_tldyn::iomfd2, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::iomfd3", e_tldyn::iomfd3, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::ihmfd1", e_tldyn::ihmfd1, {ND55, ND57, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::ihmfd2", e_tldyn::ihmfd2, {ND55, ND57, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::ihmfd3", e_tldyn::ihmfd3, {ND55, ND57, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::ihmfd0", e_tldyn::ihmfd0, {ND55, ND57, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::psiimfd", e_tldyn::psiimfd, {ND55, ND56}, Group::s, Cleared::everyRun},
    {"e_tldyn::psisummfd", e_tldyn::psisummfd, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::psiihmfd", e_tldyn::psiihmfd, {ND55, ND57, ND56, ND53}, Group::s, Cleared::everyRun},
    {"e_tldyn::tmp1", e_tldyn::tmp1, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::tmp2", e_tldyn::tmp2, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::tmp3", e_tldyn::tmp3, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::dvmfd", e_tldyn::dvmfd, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::dimfd", e_tldyn::dimfd, {ND55}, Group::s, Cleared::everyRun},
    {"e_tldyn::vmfd", e_tldyn::vmfd, {ND55, ND57}, Group::s, Cleared::everyRun},
    {"e_tldyn::linebal", e_tldyn::linebal, {kv::lines::kBalanceSize, ND58}, Group::s, Cleared::everyRun},
    {"e_tldyn::heldw", e_tldyn::heldw, {ND5, ND5, 2, ND58}, Group::s, Cleared::everyRun},
    {"e_s8::mxinv", e_s8::mxinv, {ND2}, Group::s, Cleared::no},
    {"sparse::lcol", sparse::lcol, {ND19, ND2}, Group::sparsity, Cleared::no},
    {"sparse::lbegin", sparse::lbegin, {ND1, ND2}, Group::sparsity, Cleared::no},
    {"sparse::lend", sparse::lend, {ND1, ND2}, Group::sparsity, Cleared::no},
    {"sparse::ucol", sparse::ucol, {ND19, ND2}, Group::sparsity, Cleared::no},
    {"sparse::ubegin", sparse::ubegin, {ND1, ND2}, Group::sparsity, Cleared::no},
    {"sparse::uend", sparse::uend, {ND1, ND2}, Group::sparsity, Cleared::no},
    {"int1::iorv", int1::iorv, {ND15, ND2}, Group::interp, Cleared::no},
    {"int1::xstor", int1::xstor, {ND15, ND2}, Group::interp, Cleared::no},
    {"int2::insb", int2::insb, {ND2}, Group::interp, Cleared::everyRun},
    {"int2::ntriang", int2::ntriang, {ND2}, Group::interp, Cleared::no},
    {"int2::nmb", int2::nmb, {ND2}, Group::interp, Cleared::everyRun},
    {"int2::ll", int2::ll, {ND1, ND2}, Group::interp, Cleared::no},
    {"int2::nilltr", int2::nilltr, {ND1, ND2}, Group::interp, Cleared::no},
    {"int2::glvl", int2::glvl, {ND2}, Group::interp, Cleared::no},
    {"int4::ccind", int4::ccind, {ND1, ND2}, Group::interp, Cleared::everyRun},
    {"int4::ggind", int4::ggind, {ND1, ND2}, Group::interp, Cleared::everyRun},
    {"int4::cclid", int4::cclid, {ND1, ND2}, Group::interp, Cleared::everyRun},
    {"int4::gginchange", int4::gginchange, {ND1}, Group::interp, Cleared::everyRun},
    {"options::rootmatch", options::rootmatch, {ND2}, Group::interp, Cleared::everyRun},
    {"options::interpss", options::interpss, {ND2}, Group::interp, Cleared::no},
    {"options::xterpsrc", options::xterpsrc, {ND2}, Group::interp, Cleared::no},
    {"options::rmchatter", options::rmchatter, {ND2}, Group::interp, Cleared::no},
    {"options::dtchatter", options::dtchatter, {ND2}, Group::interp, Cleared::no},
    {"clvi::icntv", clvi::icntv, {ND1, ND2}, Group::calcvi, Cleared::no},
    {"clvi::icntbr", clvi::icntbr, {ND15, ND2}, Group::calcvi, Cleared::no},
    {"clvi::nchat_rep", clvi::nchat_rep, {ND1, ND2}, Group::calcvi, Cleared::no},
    {"clvi::brchat_rep", clvi::brchat_rep, {ND15, ND2}, Group::calcvi, Cleared::no},
    {"ideal::gms", ideal::gms, {ND1, ND2}, Group::ideal, Cleared::everyRun},
    {"ideal::gonmax", ideal::gonmax, {ND2}, Group::ideal, Cleared::no},
    {"ideal::nodev", ideal::nodev, {ND15, 2}, Group::ideal, Cleared::no},
    {"ideal::clpslist", ideal::clpslist, {ND15, ND2}, Group::ideal, Cleared::no},
    {"ideal::gidlbr", ideal::gidlbr, {ND2}, Group::ideal, Cleared::everyRun},
    {"ideal::nidlbr", ideal::nidlbr, {ND2}, Group::ideal, Cleared::everyRun},
    {"ideal::ibrlist", ideal::ibrlist, {ND15}, Group::ideal, Cleared::no},
    {"ideal::vsrc", ideal::vsrc, {ND15}, Group::ideal, Cleared::no},
    {"ideal::nodev1", ideal::nodev1, {ND15, 2}, Group::ideal, Cleared::no},
    {"spcial::vdcnew", spcial::vdcnew, {ND1}, Group::spcial, Cleared::no},
    {"spcial::cbrnew", spcial::cbrnew, {ND15}, Group::spcial, Cleared::no},
    {"umec::awlm", umec::awlm, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::lwlm", umec::lwlm, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::ayok", umec::ayok, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::lyok", umec::lyok, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::aol", umec::aol, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::lol", umec::lol, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::nturn", umec::nturn, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::msl1", umec::msl1, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::ai", umec::ai, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::zes", umec::zes, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::dvolt", umec::dvolt, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::dvoltd", umec::dvoltd, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::dphi", umec::dphi, {23, ND4}, Group::umec, Cleared::everyRun},
    {"umec::dphid", umec::dphid, {23, ND4}, Group::umec, Cleared::everyRun},
    {"umec::xt", umec::xt, {10, ND4}, Group::umec, Cleared::everyRun},
    {"umec::yt", umec::yt, {10, ND4}, Group::umec, Cleared::everyRun},
    {"umec::fininjs", umec::fininjs, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::fininjsd", umec::fininjsd, {ND3, ND4}, Group::umec, Cleared::everyRun},
    {"umec::satenab", umec::satenab, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::wn", umec::wn, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::bn", umec::bn, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::cor", umec::cor, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::satflag", umec::satflag, {23, ND4}, Group::umec, Cleared::everyRun},
    {"umec::injcur", umec::injcur, {ND4}, Group::umec, Cleared::everyRun},
    {"umec::ramp", umec::ramp, {ND4}, Group::umec, Cleared::everyRun},
    {"branches::cbr", branches::cbr, {ND15, ND2}, Group::branches, Cleared::everyRun},
    {"branches::ccbr", branches::ccbr, {ND15, ND2}, Group::branches, Cleared::everyRun},
    {"branches::ccbrd", branches::ccbrd, {ND15, ND2}, Group::branches, Cleared::everyRun},
    {"branches::ebr", branches::ebr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ebrd", branches::ebrd, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ebron", branches::ebron, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ebrof", branches::ebrof, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::swlevl", branches::swlevl, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::geq", branches::geq, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::geqon", branches::geqon, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::geqof", branches::geqof, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::geqd", branches::geqd, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::flipidlbr", branches::flipidlbr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::geqchange", branches::geqchange, {ND15}, Group::branches, Cleared::no},
    {"branches::rlg", branches::rlg, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::rcg", branches::rcg, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::rcl", branches::rcl, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::rsc", branches::rsc, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::rsl", branches::rsl, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ccl", branches::ccl, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ccld", branches::ccld, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ccc", branches::ccc, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::cccd", branches::cccd, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::g2l", branches::g2l, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::g2c", branches::g2c, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::v12l", branches::v12l, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::v20l", branches::v20l, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::nsw", branches::nsw, {ND2}, Group::branches, Cleared::everyRun},
    {"branches::brnsw", branches::brnsw, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::iet", branches::iet, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::ief", branches::ief, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::thisbr", branches::thisbr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::resistor", branches::resistor, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::inductor", branches::inductor, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::capacitr", branches::capacitr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::source", branches::source, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::switch", branches::switch_, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::idealbr", branches::idealbr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::openbr", branches::openbr, {ND15, ND2}, Group::branches, Cleared::no},
    {"branches::defrdbr", branches::defrdbr, {ND15, ND2}, Group::branches, Cleared::no},
    {"harmimp::branch_r", harmimp::branch_r, {ND15, ND2}, Group::branches, Cleared::no},
    {"harmimp::branch_l", harmimp::branch_l, {ND15, ND2}, Group::branches, Cleared::no},
    {"harmimp::branch_c", harmimp::branch_c, {ND15, ND2}, Group::branches, Cleared::no},
    {"telmav3::nbrch", telmav3::nbrch, {ND2}, Group::telmav3, Cleared::no},
    {"telmav3::node", telmav3::node, {ND21}, Group::telmav3, Cleared::everyRun},
    {"telmav3::subs", telmav3::subs, {ND7}, Group::telmav3, Cleared::everyRun},
    {"telmav3::testss", telmav3::testss, {ND21}, Group::telmav3, Cleared::no},
    {"telmav3::txfr", telmav3::txfr, {ND22, 4}, Group::telmav3, Cleared::no},
    {"telmav3::stol", telmav3::stol, {ND23}, Group::telmav3, Cleared::everyRun},
    {"telmav3::stoi", telmav3::stoi, {ND24}, Group::telmav3, Cleared::everyRun},
    {"telmav3::stof", telmav3::stof, {ND25}, Group::telmav3, Cleared::everyRun},
    {"telmav3::stoc", telmav3::stoc, {ND26}, Group::telmav3, Cleared::everyRun},
    {"telmav3::cx", telmav3::cx, {ND16}, Group::telmav3, Cleared::everyRun},
    {"telmav3::cxmap", telmav3::cxmap, {ND17}, Group::telmav3, Cleared::everyRun},
    {"telmav3::dx_array", telmav3::dx_array, {ND18}, Group::telmav3, Cleared::no, When::snapStart},
    {"telmav3::cscs", telmav3::cscs, {ND14}, Group::telmav3, Cleared::everyRun},
    {"telmav3::cscr", telmav3::cscr, {ND20}, Group::telmav3, Cleared::everyRun},
    {"storage::storl", storage::storl, {ND27}, Group::storage, Cleared::everyRun},
    {"storage::stori", storage::stori, {ND28}, Group::storage, Cleared::everyRun},
    {"storage::storf", storage::storf, {ND29}, Group::storage, Cleared::everyRun},
    {"storage::storc", storage::storc, {ND30}, Group::storage, Cleared::everyRun},
    {"storage::stxfrl", storage::stxfrl, {ND51}, Group::storage, Cleared::everyRun},
    {"storage::stxfri", storage::stxfri, {ND52}, Group::storage, Cleared::everyRun},
    {"storage::stxfrf", storage::stxfrf, {ND59}, Group::storage, Cleared::everyRun},
    {"storage::stxfrc", storage::stxfrc, {ND60}, Group::storage, Cleared::everyRun},
    {"temp1::caa", temp1::caa, {ND1}, Group::temp, Cleared::no},
    {"temp1::caai", temp1::caai, {ND15}, Group::temp, Cleared::no},
    {"temp1::icnt", temp1::icnt, {ND15}, Group::temp, Cleared::no},
    {"temp1::stabck", temp1::stabck, {ND2}, Group::temp, Cleared::no},
    {"temp1::consid", temp1::consid, {ND15}, Group::temp, Cleared::no},
    {"temp1::si", temp1::si, {ND3, ND3}, Group::temp, Cleared::no},
    {"temp2::av", temp2::av, {ND3}, Group::temp, Cleared::no},
    {"temp2::ac", temp2::ac, {ND3}, Group::temp, Cleared::no},
    {"temp2::rm", temp2::rm, {ND3, ND3}, Group::temp, Cleared::no},
    {"temp2::hs", temp2::hs, {ND3, ND3}, Group::temp, Cleared::no},
    {"temp2::rli", temp2::rli, {ND3, ND3}, Group::temp, Cleared::no},
    {"temp2::irli", temp2::irli, {ND3, ND3}, Group::temp, Cleared::no},
    {"temp3::itemp", temp3::itemp, {ND1}, Group::temp, Cleared::no},
    {"temp3::collap", temp3::collap, {ND1}, Group::temp, Cleared::no},
    {"radiolinks::tx", radiolinks::tx, {ND37}, Group::radiolinks, Cleared::everyRun},
    {"radiolinks::txrx", radiolinks::txrx, {ND38}, Group::radiolinks, Cleared::no},
    {"rt_config::rtcl", rt_config::rtcl, {ND61}, Group::rtconfig, Cleared::everyRun},
    {"rt_config::rtci", rt_config::rtci, {ND62}, Group::rtconfig, Cleared::everyRun},
    {"rt_config::rtcf", rt_config::rtcf, {ND63}, Group::rtconfig, Cleared::everyRun},
    {"rt_config::rtcc", rt_config::rtcc, {ND64}, Group::rtconfig, Cleared::everyRun},
    {"rt_config::tfdata", rt_config::tfdata, {2 * ND3, ND3}, Group::rtconfig, Cleared::no},
    {"rt_config::umecwdgdata", rt_config::umecwdgdata, {ND3, 2}, Group::rtconfig, Cleared::no},
    {"pf_display::pfdata", pf_display::pfdata, {ND50}, Group::pf, Cleared::no},
    {"pf_display::pfsubs", pf_display::pfsubs, {ND50, 2}, Group::pf, Cleared::no},
    {"pf_display::pfnodes", pf_display::pfnodes, {ND50, 3}, Group::pf, Cleared::no},
    {"pf_display::pfbus", pf_display::pfbus, {ND65}, Group::pf, Cleared::no},
    {"pf_display::pfbranch", pf_display::pfbranch, {ND65, 3, ND66}, Group::pf, Cleared::no},
    {"pf_display::pftwindings", pf_display::pftwindings, {ND65, 3, ND67, 2}, Group::pf, Cleared::no},
    {"pf_display::pfconductors", pf_display::pfconductors, {ND65, 3, ND68, 2}, Group::pf, Cleared::no},
    {"pf_display::pfpqdata", pf_display::pfpqdata, {ND65, 3}, Group::pf, Cleared::no},
};

}  // namespace

// Hands out the table as a view, without a copy; it has static storage, so the span and pointers
// into it stay valid as long as the program runs. The const covers the row, not the array it
// refers to: callers allocate, release and clear through it. The order matters to them:
// allocate_nd takes the rows of a group in table order, while the release loops run straight
// through the table.
std::span<const ArraySpec> engine_arrays() { return kEngineArrays; }

// Looks a row up by its full name, module and array joined by two colons, as in e_s4::var. The
// comparison is exact, case included. The text in the row counts, not the C++ identifier: the
// array branches::switch_ is found as branches::switch and not under its own spelling.
const ArraySpec* find_array(std::string_view name) {
  // The search runs from the start and ends at the first match, so a name entered twice would hide
  // the later row.
  for (const ArraySpec& a : kEngineArrays)
    if (name == a.name) return &a;
  // An unknown name is not an error here; the caller has to test for null before using the row.
  return nullptr;
}

// Clears the arrays of one class, chosen by equality and not by rank: Cleared::everyRun leaves
// e_s4::var alone, since that row is marked firstRun, and Cleared::firstRun touches that row and
// no other. A caller that wants both sets has to call twice. Rows marked Cleared::no are left
// alone by both calls; passing Cleared::no itself would select them.
void clear_arrays(Cleared which) {
  // Arrays that are not allocated at the moment are passed over, so a call made before allocate_nd
  // has nothing to clear. The test also lets the table list arrays that a given run does not make.
  for (const ArraySpec& a : kEngineArrays)
    if (a.cleared == which && a.array.allocated()) a.array.clear();
}

}  // namespace kv
