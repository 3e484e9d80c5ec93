/*
 * Builds the table that turns a page's local node numbers into global ones, and answers lookups in
 * it. korva_nodelkup appends one block per page and returns its bases; korva_nodenum, korva_node
 * and korva_ssnum then take the node base to find an entry. The subsystem style and
 * telmav3::testss describe only the page read last, so a page's subsystems must be looked up
 * before the next block is read. clear_page_blocks has to run before the first block of a case.
 * Bad input prints a message and ends the run.
 */
#include "caseinput/node_maps.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "caseinput/data_lines.h"
#include "caseinput/records.h"
#include "runctl/dimension_table.h"
#include "runctl/quit.h"
#include "runctl/ss_matrices.h"
#include "state/e_s0.h"
#include "state/fnames.h"
#include "state/int2.h"
#include "state/ndde.h"
#include "state/telmav3.h"

using kv::caseinput::CountedRecord;
using kv::caseinput::Status;
using kv::caseinput::Target;
using kv::fmt::write_free;

namespace {

// Where each page block of this run lies in the node table, so that a local
// node above its page's node count is caught instead of reaching into the
// next page's block.
struct PageBlock {
  // Index of the entry for local node 0. Local node k is at base + k, and the page's subsystem
  // reference at base - 1.
  int base = 0;
  // Counts local nodes from 1, without the two leading entries of the block.
  int n = 0;
  std::string page;
};
std::vector<PageBlock> page_blocks;
// Tells a case with no pages (length 0) from a process that has read none (length -1).
bool blocks_read = false;  // a case was read in this process

// Marked as not returning, so the checks below can go straight on to use the values they have
// tested.
template <class... A>
[[noreturn]] void fail(const char* routine, int code, const A&... items) {
  write_free(std::cout, items...);
  korva_quit(routine, code);
}

// A read status other than ok ends the read with the routine's messages.
void check_read(Status s, const char* routine, int code, const char* read_error) {
  if (s == Status::end_of_file) fail(routine, code, "Unexpected End_Of_File");
  if (s == Status::error) fail(routine, code, read_error);
}

// The next record of a block must be a data line, not a section word.
void next_record_of_block(const char* routine, int code, const char* message) {
  rdcmnt();
  if (!rdcmnt_data_waiting()) fail(routine, code, message);
}

int nd(int k) { return ndde::nd[k]; }

}  // namespace

namespace kv::caseinput {

void clear_page_blocks() {
  page_blocks.clear();
  blocks_read = true;
}

int node_table_length() {
  if (!blocks_read) return -1;
  // From an empty table, pages of 3 and 2 nodes get bases 2 and 7: the first fills entries 1 to 5,
  // the second 6 to 9, and the length is 9.
  return page_blocks.empty() ? 0 : page_blocks.back().base + page_blocks.back().n;
}

std::string page_block_name(int k) {
  if (k < 1 || k > static_cast<int>(page_blocks.size())) return "";
  return page_blocks[static_cast<std::size_t>(k - 1)].page;
}

void check_matrix_node(int ss, int g) {
  e_s0::SsMatrices* rec = nullptr;
  e_s0::assign_ss_ptr(ss, rec);
  // No matrix record for this subsystem means there is no per-subsystem size to hold the node to.
  if (!rec) return;
  // An unallocated matrix counts as size 0, so every node but ground is refused.
  const int size = rec->gm.allocated() ? rec->gm.extent(1) : 0;
  if (g <= size) return;
  write_free(std::cout, "Node", g, "is above the matrix size of subsystem", ss, ":", size);
  write_free(std::cout, "Check the SUBSYSDIM section of the map file");
  korva_quit("KORVA_NODE", 1);
}

}  // namespace kv::caseinput

void korva_nodelkup(int& node_base, int& ss_base, int& cscs_base, int& cscr_base) {
  constexpr const char* kName = "NODELKUP";
  const std::string page = kv::rtrim(fnames::filename);
  const int table = static_cast<int>(telmav3::node.size());
  // Added in 64 bits, so the sum cannot overflow before it is compared. The two extra entries are
  // the subsystem reference and local node 0.
  if (std::int64_t{telmav3::nnode} + 2 > table)
    fail(kName, 2, "Page block of " + page + " does not fit the node table (NNODES):",
         std::int64_t{telmav3::nnode} + 2);
  const int base = telmav3::nnode + 2;
  telmav3::node(base) = 0;
  node_base = base;
  // Taken before nsubs is raised further down, so it counts the subsystems of the earlier pages
  // only.
  ss_base = telmav3::nsubs;
  cscs_base = 0;
  cscr_base = 0;

  rdcmnt();
  if (fnames::section != "MAP:" || !rdcmnt_data_waiting())
    fail(kName, 2, "Unexpected end of node mapping");

  // Record 1: ssref, n, g(1..n).
  CountedRecord record;
  int ssref = 0, n = 0;
  // The two leading numbers are read alone first, because n decides how many targets the full read
  // needs. record.whole then takes the record from its start, which is why ssref and n are targets
  // again.
  check_read(record.head(&ssref, &n), kName, 2, "Error reading map file");
  // A non-zero reference puts the whole page in one subsystem. A page without nodes is also
  // treated as OLD, so no per-node record is expected for it.
  telmav3::ss_ref_style = (ssref != 0 || n <= 0) ? "OLD" : "NEW";
  if (ssref < 0 || ssref > int2::nmat) fail(kName, 2, "Out of range subsystem #", ssref);
  if (n < 0) fail(kName, 2, "Negative number of nodes: ", n);
  if (n > table - base)  // the end it would reach, counted wide: n may be any integer
    fail(kName, 2, "Page block of " + page + " does not fit the node table (NNODES):",
         std::int64_t{base} + n);
  std::vector<int> g(static_cast<std::size_t>(n), 0);
  {
    std::vector<Target> t{&ssref, &n};
    kv::caseinput::add_targets(t, g);
    check_read(record.whole(t), kName, 2, "Error reading map file");
  }
  // Every bad number is listed before the run ends, so a map file can be corrected in one go. Zero
  // is valid and means ground.
  bool marked = false;
  for (int v : g)
    if (v < 0 || v > nd(1)) {
      write_free(std::cout, "Invalid node number: ", v);
      marked = true;
    }
  if (marked) fail(kName, 2, "Errors occurred in PAGES section of map file");
  // The table is written only once the whole record has passed its checks.
  for (int k = 1; k <= n; ++k) telmav3::node(base + k) = g[k - 1];
  telmav3::node(base - 1) = ssref;
  // The next page starts its block from here, with its own base two entries further on.
  telmav3::nnode = base + n;
  page_blocks.push_back({base, n, page});

  // Record 2, one subsystem per node: kp, c, s(1..n).
  if (telmav3::ss_ref_style == "NEW") {
    next_record_of_block(kName, 2, "Unexpected end of node mapping");
    int kp = 0, c = 0;
    std::vector<int> s(static_cast<std::size_t>(n), 0);
    std::vector<Target> t{&kp, &c};
    kv::caseinput::add_targets(t, s);
    check_read(kv::caseinput::read_list(t), kName, 2,
               "Error reading Subsystem information in map file");
    if (c < 0 || c > int2::nmat) fail(kName, 2, "Out of range # of subsystems in map file", c);
    if (kp < 0) fail(kName, 2, "Out of range # of subsystems in map file", kp);
    for (int v : s)
      if (v < 0 || v > int2::nmat) fail(kName, 2, "Out of range subsystem # in map file", v);
    // The stated count c must equal the number of different subsystems among the nodes: 1 1 2
    // needs c = 2.
    std::vector<int> seen;
    for (int v : s)
      if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    if (static_cast<int>(seen.size()) != c) fail(kName, 2, "Incorrect subsystem count in map file", c);
    // The running count is the base of the next page's local subsystems:
    // held to the largest size, so that base + local number stays an index.
    const std::int64_t nsubs = std::int64_t{ss_base} + (kp != 0 ? kp : c);
    if (nsubs > kv::kLargestSize) fail(kName, 2, "Out of range # of subsystems in map file", kp);
    // Indexed by local node from 1, so each page overwrites the entries of the one before.
    for (int k = 1; k <= n; ++k) telmav3::testss(k) = s[k - 1];
    telmav3::nsubs = static_cast<int>(nsubs);
  }

  // Record 3: the page's offsets of its line-carried control signals.
  next_record_of_block(kName, 2, "Unexpected end of node mapping");
  int cs = 0, cr = 0;
  check_read(kv::caseinput::read_record(&cs, &cr), kName, 2, "Error reading CSC offsets in map file");
  if (cs < 0 || cs > nd(14)) fail(kName, 2, "Out of range CSC begin index", cs);
  if (cr < 0 || cr > nd(20)) fail(kName, 2, "Out of range CSC begin index", cr);
  cscs_base = cs;
  cscr_base = cr;
}

int korva_nodenum(int base, int k) {
  constexpr const char* kName = "NODENUM";
  if (k < 0) fail(kName, 1, "Negative node number encountered");
  // The number is already global and is returned without an upper limit; korva_node applies that
  // limit.
  if (base == 0) return k;
  // Searched from the newest block, which is the one being mapped while its page is read.
  auto block = std::find_if(page_blocks.rbegin(), page_blocks.rend(),
                            [base](const PageBlock& b) { return b.base == base; });
  if (block != page_blocks.rend()) {
    if (k > block->n)
      fail(kName, 1, "Local node", k, "is above the node count", block->n, "of page " + block->page);
  } else if (base < 1 || k > static_cast<int>(telmav3::node.size()) - base) {
    // A block this run did not read (a restart): at least stay in the table.
    fail(kName, 1, "Local node", k, "of the page block at", base, "is outside the node table");
  }
  // With k = 0 this reads the ground entry and gives 0.
  return telmav3::node(base + k);
}

void korva_node(int base, int k, int& g) {
  g = korva_nodenum(base, k);
  if (g > nd(1)) {
    write_free(std::cout, "Branch node ", k, "=>", g, "is > ", nd(1));
    korva_quit("KORVA_NODE", 1);
  }
  // Already global numbers and ground are not tied to a subsystem through the page block, so they
  // neither face the matrix check nor raise mbus.
  if (base > 0 && k > 0) {
    const int ss = korva_ssnum(base, k);
    kv::caseinput::check_matrix_node(ss, g);
    // Keeps the highest global node seen in each subsystem: nodes 4, 9 and 7 leave 9.
    e_s0::mbus(ss) = std::max(e_s0::mbus(ss), g);
  }
}

int korva_ssnum(int base, int k) {
  // Without a name here everything belongs to subsystem 1, and nmat is set to match as a side
  // effect.
  if (kv::rtrim(fnames::tnam).empty()) {
    int2::nmat = 1;
    return 1;
  }
  const int table = static_cast<int>(telmav3::node.size());
  // Stays 0 when neither source has an entry for the node, and korva_checkssn then ends the run.
  int ss = 0;
  if (telmav3::ss_ref_style == "OLD") {
    if (base - 1 >= 1 && base - 1 <= table) ss = telmav3::node(base - 1);
  } else if (k >= 1 && k <= static_cast<int>(telmav3::testss.size())) {
    ss = telmav3::testss(k);
  }
  korva_checkssn(ss);
  return ss;
}

void korva_checkssn(int ss) {
  constexpr const char* kName = "CHECKSSN";
  if (ss > int2::nmat) {
    write_free(std::cout, "Subsystem # ", ss, " is > max. subsystems to be used");
    fail(kName, 1, "Check for missmatches in mapfile and datafiles");
  }
  if (ss == 0) {
    write_free(std::cout, "Zero subsystem # encountered");
    fail(kName, 1, "Check for missmatch between map file and datafile");
  }
  if (ss < 0) fail(kName, 1, "Negative subsystem # encountered");
}

void korva_setsubs() {
  constexpr const char* kName = "SETSUBS";
  next_record_of_block(kName, 2, "Unexpected end of subsystem mapping");
  CountedRecord record;
  int m = 0;
  constexpr const char* kReadError = "Error reading Subsystem information in map file";
  check_read(record.head(&m), kName, 2, kReadError);
  // Limited by the array before the vector is sized and the numbers are stored.
  if (m < 0 || m > static_cast<int>(telmav3::subs.size()))
    fail(kName, 2, "Invalid # of local subsystems: ", m);
  std::vector<int> subs(static_cast<std::size_t>(m), 0);
  std::vector<Target> t{&m};
  kv::caseinput::add_targets(t, subs);
  check_read(record.whole(t), kName, 2, kReadError);
  bool marked = false;
  for (int v : subs)
    if (v < 0 || v > m) {
      write_free(std::cout, "Invalid local subsystem number: ", v);
      marked = true;
    }
  if (marked) fail(kName, 2, "Errors occurred in SUBS section of map file");
  for (int k = 1; k <= m; ++k) telmav3::subs(k) = subs[k - 1];
  // Moves on to the following line, so the caller finds the next section word in fnames::section.
  rdcmnt();
}

void korva_readsubsysdim() {
  constexpr const char* kName = "READSSDIM";
  next_record_of_block(kName, 2, "Unexpected end of subsystem mapping");
  CountedRecord record;
  int m = 0;
  constexpr const char* kReadError = "Error reading SUBSYSDIM information in map file";
  check_read(record.head(&m), kName, 2, kReadError);
  // The count must fit both the subsystem dimension and the array that receives the sizes.
  if (m < 0 || m > nd(2) || m > static_cast<int>(e_s0::ssdim.size()))
    fail(kName, 2, "Invalid number of subsystems specified: ", m);
  std::vector<int> sizes(static_cast<std::size_t>(m), 0);
  std::vector<Target> t{&m};
  kv::caseinput::add_targets(t, sizes);
  check_read(record.whole(t), kName, 2, kReadError);
  bool marked = false;
  for (int v : sizes)
    if (v < 0 || v > nd(1)) {
      write_free(std::cout, "Subsystem dimension size is out of range: ", v);
      marked = true;
    }
  if (marked) fail(kName, 2, "Errors occurred in SUBSYSDIM section of map file");
  // Subsystems above m then hold no size from an earlier read.
  e_s0::ssdim.clear();
  for (int k = 1; k <= m; ++k) e_s0::ssdim(k) = sizes[k - 1];
  rdcmnt();
}
