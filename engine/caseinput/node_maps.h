// engine/caseinput/node_maps.h: page node maps of the map file and the
// subsystem records.
//
// Every page block ("MAP:" line, then its node records) appends to the node
// lookup table telmav3::node: the page's subsystem reference, a 0 for local
// node 0 (ground), then the global node of each local node. The section
// readers of a page map its local nodes through korva_node and korva_ssnum
// with the page's node base (0: the numbers are already global).
#pragma once

#include <string>

// Reads the node records of one page block (section "MAP:"); returns the
// page's node base, subsystem base, CSCS base and CSCR base.
void korva_nodelkup(int& node_base, int& ss_base, int& cscs_base, int& cscr_base);

int korva_nodenum(int base, int k);         // global node of local node k
void korva_node(int base, int k, int& g);   // the same, checked; raises e_s0::mbus
int korva_ssnum(int base, int k);           // subsystem of local node k, checked
void korva_checkssn(int ss);                // stops unless 1 <= ss <= int2::nmat

void korva_setsubs();         // "SUBS:"
void korva_readsubsysdim();   // "SUBSYSDIM:"

namespace kv::caseinput {

// Forgets the page blocks of the previous run (before the first block).
void clear_page_blocks();

// Length of the node table that the page blocks of the case read last fill
// (the end of the last block); -1 when no case was read in this process.
int node_table_length();

// The page data file of the k-th page block of the case read last (k from
// 1, the order of the walk), "" when there is none.
std::string page_block_name(int k);

// Stops the read when global node g lies outside the matrix of subsystem ss
// (per-subsystem layout; the global layout holds every node up to ND1).
void check_matrix_node(int ss, int g);

}  // namespace kv::caseinput
