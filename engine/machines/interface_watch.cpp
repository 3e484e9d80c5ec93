#include "machines/interface_watch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "controls/block_support.h"
#include "machines/machine_data.h"
#include "state/e_s1.h"

namespace kv::machines {

namespace {

constexpr int kRiseLevels = 8;
constexpr int kAboveAll = 1 << 20;  // above every level of either watch

// A count of steps (or 8 times the steps per level): exact up to its
// field's largest value (where it stays), or floating with `m` bits of
// mantissa: exact below 2^(m+1), then 2^m to 2^(m+1) - 1 times a power of
// two. A floating count of steps counts each step when the step number is a
// multiple of that power, so that a long rise is measured (in 11 bits with
// 7 of mantissa, up to 4.2 million steps).
constexpr int kExact = 0;

struct Kind {
  int min_steps;  // the shortest rise
  int chain;      // steady rises in a row that end the run
  int since_mantissa, pace_mantissa;  // the codes of since and pace: kExact or floating
  int floor_exponent;  // level 0: |D| = 2^floor_exponent = floor
  double floor;
  int top_bits, count_bits, code_bits;  // field widths: top; count; since and pace
  int slack;      // steps either side of a rise's count that its crossings allow
  bool slowing;   // slower rises in a row (`slower_rises`) break the chain (one bit: the last was slower)
  int speed_bits;  // the largest speed of the count (the zero sequence's)
  int held_below;  // a slower rise below this level neither adds to the chain nor breaks it
  int low_weight;  // what a steady rise below half the reference speed adds to the chain
  int loose_from;  // a count from which the next rise is judged within a half
  bool by_levels;  // a steady rise adds its levels to the chain
  int double_from;  // a steady rise to this level or above adds two
  int tight_weight;  // what a steady rise within 1/32 of the last's pace adds (32 slacks long or more)
  int tight_from;    // from this level
  int quad_from;     // a steady rise to this level or above, no slower than the last, adds four
  int moved_code = 0;  // the count's code of a chain begun where the pace moved by a half or more; 0 none
  bool moved_in_slowing = false;  // or the slowing bit at a count of 1 (where no rise was steady) holds it
  int moved_weight = 1;  // what the second rise of such a chain adds, no slower than the first
  int slowing_below = kAboveAll;  // `slowing` holds for rises to levels below this one
  int slower_rises = 2;             // how many in a row
};
// The zero sequence grows from rounding, as a clean mode: its crossings
// fall within a step of where the pace puts them, and its floor lies just
// above rounding (8.3E-25 pu), so that a fast runaway is seen long before
// it shows. What a run-up drives into it (current, voltage and the angle
// of a step each follow the speed) is taken out by judging |D| / w^3. The
// d/q currents carry the machine's working point, which mixes into their
// area as the mode turns: a step more either side. Their floor, 9.3E-10
// pu (3E-5 pu of current), lies far below the 1 pu a runaway of theirs
// starts its chain from, and far above the currents a start from rest
// rises through as a power of the time. A run-up from rest into a fault or
// a heavy load drives them up at a pace that slows a little at each level,
// often enough within 1/8 to chain; below level 12 (|D| of 2^-6, currents
// of about 1/8 pu) a rise slower than the last adds nothing to the chain.
// Above it their rises that slow are counted as any other, so a runaway of
// theirs that slows as it grows (a light load) ends the run. A start's
// chains form at level 8 and below.
//
// A fast zero-sequence growth (a level in fewer than 8 steps) takes several
// levels in each rise: a steady rise adds its levels to the chain, so that
// it ends after as many levels as a slow one. Of the d/q currents, a steady
// rise to level 16 (|D| of 4, twice the working point's currents) or above
// adds two: no sound run of the machine sweep chains a rise above level 15,
// and a light load's runaway chains from level 15 on, at 12-16 steps a level.
// One to level 18 (|D| of 64, eight times those currents) or above that is
// no slower than the last adds four, so that a runaway whose pace moves
// there (a fault's clearing: 8 steps a level, then 13) ends at the second
// rise of its new pace; a power of the time slows at every rise and keeps
// adding two. The second rise of a pace that has just moved by a half or
// more, either way, adds four from level 17 (|D| of 16, four times the
// working point's currents) where it is no slower than the first (not for
// an induction machine, whose start draws five to seven times its rated
// currents: a start at 1 ms after a supply fault chains there), and from
// level 18 at any pace within the chain's: a power of the time moves its
// pace by less (the sixth power, 10 steps a level then 14), and no sound
// run of the machine sweep, nor of its studies at 60 to 450 us, chains
// above level 16 (a fault's onset at 400 us). So a light load's runaway
// after a load rejection at 250 us (12 steps a level, then 19 and 19) ends
// at level 17, and one after a fault's clearing at 300 us (7, then 12 and
// 14) at level 18, each a rise sooner. Of the zero sequence, whose sound
// runs never take a steady rise, such a second rise adds two: a runaway
// from a load rejection at 250 us (9 steps a level, then 14, 12 and 13)
// ends a rise sooner, within twice its small-step run's peak. Its flag is
// the slowing bit at a count of one, which a chain of one rise never sets.
// The d/q pace is floating (1 part in 16 to 1 in 32 above 4 steps a level),
// so that rises of up to 126 steps (the since field's reach) are measured:
// the data-file form's light load at 500 us runs away at 72 steps a level.
// A zero-sequence rise of 32 steps or more within 1/32 of the last's pace
// (a crossing's step either side) adds two: a mode keeps its pace so, where
// a power of the time would have to be beyond the 45th, and no sound run of
// the sweep takes a steady zero-sequence rise at all. A slow runaway kicked
// near the crest by a fault's clearing (560 steps a level at 300 us) then
// ends at its third rise. Only from level 32 (|D| / w^3 of 2^-16: current
// and voltage of about 1/256 pu): a slow growth near the floor is far from
// showing (the data-file form's light load at 200 us rises from rounding
// every 94 steps, and runs to its finish at level 3).
constexpr Kind kZero{8, 4, 7, 7, -80, 0x1p-80, 6, 2, 11, 1, true, 2, -1, 2, 3, true, kAboveAll, 2, 32, kAboveAll,
                     0, true, 2};
constexpr Kind kDq{4, 5, kExact, 4, -30, 0x1p-30, 5, 3, 7, 2, false, 0, 12, 1, 5, false, 16, 1, kAboveAll, 18, 7};
// An induction machine's d/q currents: below level 17 (|D| of 16) three
// slower rises in a row break the chain. Its short-circuit current, its
// offset turning against its fading AC part, falls near zero and grows
// back as a power of the time, slower at every level, and a supply's
// return carries the rise on (a 0.05 s fault at 500 us: rises of 2, 3, 5
// and 6 steps a level from |D| of 1/32 to 4, each within the slack of the
// last). A runaway of open terminals keeps its pace within a step or two,
// and may slow twice by chance (5, 6, 8 and 7 steps a level at 500 us);
// from level 17 it slows as it grows (8, 10 and 13 steps a level). The
// permanent-magnet forms' run-ups need the opposite: below level 12 a
// slower rise is held, above it counted.
constexpr Kind kDqSlowing = [] {
  Kind k = kDq;
  k.slowing = true;
  k.slowing_below = 17;
  k.slower_rises = 3;
  return k;
}();
// Each watch: top, off (3 bits), since, pace, count, the slowing bit and
// the speed's code.
constexpr int bits_of(const Kind& k) {
  return k.top_bits + 3 + 2 * k.code_bits + k.count_bits + (k.slowing ? 1 : 0) + k.speed_bits;
}
// The d/q count (at most 6: a rise of two from one short of the chain, a
// rise of four kept there; 7 a chain of one begun where the pace moved,
// which no earlier build wrote) ends at bit 60, inside the exponent of the
// slot's double, which it keeps below all ones (bits 62 and 61 set): a
// finite number.
static_assert(bits_of(kZero) + bits_of(kDq) == 61 && kDq.count_bits == 3 && kDq.chain + 1 < kDq.moved_code &&
              kDq.moved_code == 7);

// The zero sequence is judged as |D| / max(|w|, T)^3, T the largest of the
// speeds 1/16, 1/4 and 1 pu (code 1 to 3; 0 below them all, T = 0) that
// the largest speed since the count began reaches. A run-up drives the
// zero sequence's current, its voltage and the angle of a step each with
// the speed: rising, |w| is the largest speed and the cube takes the drive
// out. A falling speed drives less, and a runaway of the loop grows
// whatever the speed: judged against the cube of a falling speed it would
// speed up at every rise and form no chain, where against T it keeps its
// pace once the speed is below T.
double speed_floor(std::uint32_t code) {
  constexpr double kT[4] = {0.0, 0.0625, 0.25, 1.0};
  return kT[code & 3];
}
constexpr std::uint32_t kRatedCode = 3;  // speed_code(1 pu)
std::uint32_t speed_code(double w) {
  const double a = std::abs(w);
  return a >= 1.0 ? kRatedCode : a >= 0.25 ? 2 : a >= 0.0625 ? 1 : 0;
}

constexpr std::uint32_t code_max(const Kind& k) { return (1u << k.code_bits) - 1; }

double code_value(int m, std::uint32_t c) {
  if (m == kExact || c < (2u << m)) return c;
  return std::ldexp((1u << m) + (c & ((1u << m) - 1)), static_cast<int>(c >> m) - 1);
}

// The code nearest x >= 0, or the largest.
std::uint32_t code_of(const Kind& k, int m, double x) {
  const double limit = code_value(m, code_max(k));
  if (!(x < limit)) return code_max(k);
  if (m == kExact || x < (2 << m) - 0.5) return static_cast<std::uint32_t>(std::lround(x));
  int e = std::ilogb(x) - m;
  long f = std::lround(std::ldexp(x, -e)) - (1 << m);
  if (f == (1 << m)) {
    f = 0;
    ++e;
  }
  return std::min(static_cast<std::uint32_t>(((e + 1) << m) + f), code_max(k));
}

std::uint32_t one_step_more(const Kind& k, std::uint32_t c) {
  const int m = k.since_mantissa;
  if (c >= code_max(k)) return c;
  if (m == kExact || c < (2u << m)) return c + 1;
  const int e = static_cast<int>(c >> m) - 1;
  const auto n = static_cast<std::int64_t>(std::llround(e_s1::time / e_s1::delt));
  return (n & ((std::int64_t{1} << e) - 1)) == 0 ? c + 1 : c;
}

// The speed against the one the zero sequence is judged against: at or
// above it; below it; below half of it.
enum class Speed { held, fallen, low };

// The count of one watch.
struct Watch {
  int top = -1;            // the highest level reached, -1 below the floor
  int off = 0;             // levels since the present rise began
  int count = 0;           // rises in a row at a steady pace
  std::uint32_t since = 0;  // steps since the present rise began (code)
  std::uint32_t pace = 0;   // 8 times the steps per level of the last rise (code), 0 none
  int slowed = 0;           // steady rises in a row, each slower than the one before (at most 3)
  bool moved = false;       // the chain (of one rise) began where the pace moved by a half or more
  std::uint32_t speed = 0;  // the largest speed since the count began (code)
};

// Bit fields of a slot: the zero sequence from bit 0, the d/q currents
// after it; bit 63 clear, bits 62 and 61 set: a positive number of 2^513
// or more, which no earlier build wrote (whole numbers, and the layouts
// with bit 63 set, the last of which held the d/q pace exact in steps).
struct Fields {
  std::uint64_t bits;
  int at = 0;
  std::uint64_t take(int width) {
    const std::uint64_t v = (bits >> at) & ((std::uint64_t{1} << width) - 1);
    at += width;
    return v;
  }
  void put(std::uint64_t v, int width) {
    bits |= (v & ((std::uint64_t{1} << width) - 1)) << at;
    at += width;
  }
};
constexpr std::uint64_t kWritten = std::uint64_t{3} << 61;
constexpr std::uint64_t kMark = std::uint64_t{7} << 61;
constexpr std::uint64_t kDqSlowed = 3;  // an induction machine's, in the zero watch's spare fields

// The fields a slot holds; cleared where this build did not write it.
Fields held_fields(double slot) {
  const std::uint64_t held = std::bit_cast<std::uint64_t>(slot);
  return Fields{(held & kMark) == kWritten ? held : 0};
}

Watch take_watch(Fields& f, const Kind& k) {
  Watch w;
  w.top = static_cast<int>(f.take(k.top_bits)) - 1;
  w.off = static_cast<int>(f.take(3));
  w.since = static_cast<std::uint32_t>(f.take(k.code_bits));
  w.pace = static_cast<std::uint32_t>(f.take(k.code_bits));
  w.count = static_cast<int>(f.take(k.count_bits));
  if (k.moved_code != 0 && w.count == k.moved_code) {
    w.count = 1;
    w.moved = true;
  }
  if (k.slowing) {
    const bool bit = f.take(1) != 0;
    if (k.moved_in_slowing && w.count == 1)
      w.moved = bit;
    else
      w.slowed = bit ? 1 : 0;
  }
  w.speed = static_cast<std::uint32_t>(f.take(k.speed_bits));
  return w;
}

void put_watch(Fields& f, const Kind& k, const Watch& w) {
  f.put(static_cast<std::uint64_t>(w.top + 1), k.top_bits);
  f.put(static_cast<std::uint64_t>(w.off), 3);
  f.put(w.since, k.code_bits);
  f.put(w.pace, k.code_bits);
  f.put(static_cast<std::uint64_t>(k.moved_code != 0 && w.moved && w.count == 1 ? k.moved_code : w.count),
        k.count_bits);
  if (k.slowing) f.put((k.moved_in_slowing && w.count == 1 ? w.moved : w.slowed > 0) ? 1 : 0, 1);
  f.put(w.speed, k.speed_bits);
}

// The level of |D| = d: -1 below the floor, at most the field's largest.
int level_of(const Kind& k, double d) {
  if (!(d >= k.floor)) return -1;
  const int top = (1 << k.top_bits) - 2;
  return std::isfinite(d) ? std::min((std::ilogb(d) - k.floor_exponent) / 2, top) : top;
}

// One step of a watch on |D| = d; a steady rise that completes the chain is
// returned, with `levels` > 0. `speed`: below the one the count is judged
// against, nothing drives a rise that slows; below half of it the machine
// drives at most 1/8 of what it did, and the slow rotation modulates a
// runaway's rises, so a rise within a half of the last's pace is steady and
// counts `low_weight`. From a count of `loose_from` (one rise short of the
// end, which no sound run's chain reaches) the next rise is judged so too.
// A steady rise adds the most of what its speed, its levels (`by_levels`),
// its level (`double_from`) and a pace within 1/32 (`tight_weight`) give.
struct Risen {
  InterfaceCount::Rise rise;  // levels > 0: a rise completed
  bool steady = false;        // it added to the chain
};
Risen step_watch(const Kind& k, Watch& w, double d, Speed speed, int moved_from = kAboveAll) {
  const bool fallen = speed != Speed::held;
  const int level = level_of(k, d);
  w.since = one_step_more(k, w.since);
  const bool fast = w.count > 0 && w.pace != 0 && code_value(k.pace_mantissa, w.pace) <= 8.0;
  if (level > w.top + (fast ? 2 : 1) || (level > w.top && w.top < 0)) {
    // A jump (a switching) or the first level: the count starts here.
    w = Watch{level};
    return {};
  }
  if (level > w.top) {
    w.off += level - w.top;
    w.top = level;
    const double steps = code_value(k.since_mantissa, w.since);
    if (steps < k.min_steps && w.off < kRiseLevels) return {};
    const int levels = w.off;
    const bool measured = w.since < code_max(k);
    // The pace agrees with the last rise's within 1/8 (at a low speed, 2/3
    // to 3/2 times), this rise's steps taken `slack` steps either side.
    const double p8 = code_value(k.pace_mantissa, w.pace);
    const bool low = speed == Speed::low;
    const bool loose = low || w.count >= k.loose_from;
    const double lo = steps - k.slack, hi = steps + k.slack;
    const bool agrees = loose ? 16.0 * lo <= 3.0 * p8 * levels && 12.0 * hi >= p8 * levels
                              : 64.0 * lo <= 9.0 * p8 * levels && 72.0 * hi >= 8.0 * p8 * levels;
    const bool tight = level >= k.tight_from && steps >= 32.0 * k.slack && 256.0 * lo <= 33.0 * p8 * levels &&
                       264.0 * hi >= 32.0 * p8 * levels;
    bool steady = w.count > 0 && w.pace != 0 && measured && agrees;
    const std::uint32_t code = measured ? code_of(k, k.pace_mantissa, 8.0 * steps / levels) : code_max(k);
    const std::uint32_t pace = code < code_max(k) ? code : 0;
    // A growth that slows at every rise is a power of the time, not a mode;
    // unless the speed has fallen, where it is the loop's mode slowing
    // with the speed.
    const bool slower = steady && pace > w.pace;
    if (k.slowing && slower && w.slowed + 1 >= k.slower_rises && !fallen && level < k.slowing_below) steady = false;
    const bool held = slower && level < k.held_below;
    // The second rise of a pace that has just moved (w.moved): from
    // `quad_from`, whatever its pace within the chain's, it adds four; from
    // `moved_from`, no slower than the first.
    const bool moved_on = w.moved && (level >= k.quad_from || (level >= moved_from && !slower));
    const int by_level = (level >= k.quad_from && !slower) || moved_on ? 4 : level >= k.double_from ? 2 : 1;
    const int adds = std::max({low ? k.low_weight : 1, k.by_levels ? levels : 1, by_level, tight ? k.tight_weight : 1,
                               w.moved && !slower ? k.moved_weight : 1});
    const int counted = level >= k.quad_from ? std::min(w.count + adds, k.chain + 1) : w.count + adds;
    w.count = held ? w.count : steady ? counted : measured ? 1 : 0;
    // A chain begun where the pace moved by a half or more, either way: no
    // power of the time moves it so, a runaway's new pace does.
    const double p8_new = code_value(k.pace_mantissa, pace);
    const bool moved = (k.moved_code != 0 || k.moved_in_slowing) && !held && !steady && measured &&
                       w.pace != 0 && pace != 0 && (2.0 * p8_new >= 3.0 * p8 || 3.0 * p8_new <= 2.0 * p8);
    w.moved = held ? w.moved : moved;
    w.slowed = steady && slower ? std::min(w.slowed + 1, 3) : 0;
    w.pace = pace;
    w.off = 0;
    w.since = 0;
    return {{levels, steps}, steady && !held};
  }
  if (level <= w.top - 2) w = Watch{level};
  return {};
}

// Where both watches hold this count (one rise short of the zero
// sequence's end, one rise above twice the working point short of the d/q
// currents'), a steady rise of either ends the run while the other still
// rises: two growths that no source drives at once. A light load's d/q
// runaway after a fault's clearing at 300 us chains so, while its zero
// sequence, shorted by the fault, runs away from rounding at 5 steps a
// level (the largest counts of a sound run of the sweep are 1 and 2).
constexpr int kJoint = 3;
// The d/q level from which the second rise of a pace that has just moved,
// no slower than the first, adds four (|D| of 16: four times the rated
// currents), where the machine's working point lies within them.
constexpr int kDqMovedFrom = 17;
static_assert(kJoint + 1 == kZero.chain && kJoint + 2 == kDq.chain);

// The watch's present rise has not yet taken twice the last one's pace (or
// twice the shortest rise): it still grows.
bool rising(const Kind& k, const Watch& w) {
  const double last = std::max(8.0 * k.min_steps, code_value(k.pace_mantissa, w.pace));
  return w.pace != 0 && 8.0 * code_value(k.since_mantissa, w.since) <= 2.0 * last;
}

std::string pace_text(const InterfaceCount::Rise& r) {
  const std::string steps = std::to_string(std::llround(r.steps));
  return r.levels == 1 ? "doubling every " + steps + " steps"
                       : "doubling " + std::to_string(r.levels) + " times in the last " + steps + " steps";
}

// A slot this build did not write, past the first step (a restart from an
// earlier build's snapshot), at a speed below 1/16 pu: the counts start
// afresh part-way through the run, where no speed code holds the present
// speed. The zero sequence is then judged against the rated speed (the
// machine the data states), as a count begun at speed before a run-down
// is: judged against the cube of so low a speed, rounding rises into its
// levels and a held runaway's modulated rises stay apart.
bool afresh_at_low_speed(const Fields& in, double w) {
  return in.bits == 0 && e_s1::time > 1.5 * e_s1::delt && speed_code(w) == 0;
}

}  // namespace

InterfaceCount count_interface(double& slot, const InterfaceStep& s) {
  Fields in = held_fields(slot);
  Watch zero = take_watch(in, kZero), dq = take_watch(in, kDq);
  // An induction machine's zero sequence is counted on its own current:
  // the zero watch's fields are spare, and their first two bits keep the
  // d/q watch's slower rises in a row (kDq's fields have no room for them).
  const bool induction = !s.rated_currents;
  if (induction) {
    dq.slowed = static_cast<int>(in.bits & kDqSlowed);
    zero = Watch{};
  }
  const bool afresh = afresh_at_low_speed(in, s.w);
  if (afresh) zero.speed = kRatedCode;
  const double w = std::max(std::abs(s.w), speed_floor(zero.speed)), w3 = w * w * w;
  double d0 = std::abs(s.x0_old * s.v0_new - s.x0_new * s.v0_old);
  if (w3 > 0.0) d0 /= w3;
  const double ddq = std::abs(s.id_old * s.iq_new - s.id_new * s.iq_old);
  const double t = speed_floor(zero.speed), a = std::abs(s.w);
  const Speed speed = a < 0.5 * t ? Speed::low : a < t ? Speed::fallen : Speed::held;
  const Risen rz = step_watch(kZero, zero, d0, speed);
  const Risen rq =
      step_watch(induction ? kDqSlowing : kDq, dq, ddq, Speed::held, induction ? kAboveAll : kDqMovedFrom);
  // Both watches one rise short of their ends, the other still rising at
  // its pace: a steady rise of either ends the run.
  const bool both = zero.count >= kJoint && dq.count >= kJoint;
  InterfaceCount c;
  if (rz.rise.levels > 0 && (zero.count >= kZero.chain || (rz.steady && both && rising(kDq, dq)))) c.zero = rz.rise;
  if (rq.rise.levels > 0 && (dq.count >= kDq.chain || (rq.steady && both && rising(kZero, zero)))) c.dq = rq.rise;
  // A count that starts again starts from this speed (afresh, from rated).
  zero.speed = afresh ? kRatedCode : std::max(zero.speed, speed_code(s.w));
  Fields out{kWritten};
  put_watch(out, kZero, zero);
  put_watch(out, kDq, dq);
  if (induction) out.bits |= static_cast<std::uint64_t>(dq.slowed);
  slot = std::bit_cast<double>(out.bits);
  return c;
}

// An induction machine's zero sequence counted in levels from a current
// of about 1e-4 pu (its second difference 3.5e-4 pu, level 0 at 2^-22 of
// their product): the open machine's zero sequence at 100 us grows 1.008 a
// step from rounding to 1.4e-4 pu in 0.3 s, and dies at the reclosing,
// where its run is sound; a start through 10 % X at 1 ms grows it 1.007 a
// step on, to 8 % of the crest held by saturation 10 s on.
constexpr Kind kZeroLevels = [] {
  Kind k = kZero;
  k.floor_exponent = -22;
  k.floor = 0x1p-22;
  return k;
}();

InterfaceCount::Rise count_levels(double& slot, double d) {
  // Below the floor a watch at rest stays so: most steps stop here. Nothing
  // of a watch below its floor carries over, so one at rest is kept as a
  // cleared slot.
  if (slot == 0.0 && !(d >= kZeroLevels.floor)) return {};
  Fields in = held_fields(slot);
  Watch w = take_watch(in, kZeroLevels);
  const Risen r = step_watch(kZeroLevels, w, d, Speed::held);
  Fields out{kWritten};
  put_watch(out, kZeroLevels, w);
  slot = w.top < 0 ? 0.0 : std::bit_cast<double>(out.bits);
  return r.rise.levels > 0 && w.count >= kZeroLevels.chain ? r.rise : InterfaceCount::Rise{};
}

InterfaceChains held_chains(double slot) {
  Fields in = held_fields(slot);
  const Watch zero = take_watch(in, kZero), dq = take_watch(in, kDq);
  return {zero.count, dq.count};
}

void watch_interface(const char* name, double& slot, const InterfaceStep& s) {
  const InterfaceCount c = count_interface(slot, s);
  if (c.zero.levels > 0)
    kv::component_error(
        name, {"Zero-sequence current and voltage growing at a steady rate (" + pace_text(c.zero) + ")" +
                   at_present_time(),
               kZeroRunawayLine});
  if (c.dq.levels > 0)
    kv::component_error(
        name, {"Stator d- and q-axis currents growing at a steady rate (" + pace_text(c.dq) + ")" +
                   at_present_time(),
               kDqRunawayLine});
}

}  // namespace kv::machines
