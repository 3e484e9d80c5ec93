// engine/snapshot/snapshot.h: snapshots of the whole simulation state.
#pragma once

#include <string>

void korva_readsnap();
// Writes one snapshot of the present state (timed, or requested while
// snpdat::rtsnap is set) and closes it; a failure ends the run.
void korva_writesnap();
// 3: name, count and open the next snapshot to write; 1: open the snapshot to
// start from (fnames::inam); 0: report the snapshots of the run.
void korva_snapfile(int mode);
// The base of the files snapshot name `name` gives, without its folder and
// number: "dir/snap.snp" gives "snap".
std::string snapshot_base_name(const std::string& name);

// The blocks of a snapshot file; each ends the run when a line fails.
void korva_writeline(int unit);       // the separator line
void korva_writeparm(int unit);       // PARAMETERS: (also the console print)
void korva_writesubsysdim(int unit);  // SUBSYSDIM:
void korva_writestors();              // the stores, to fnames::iunit; sets their cursors
void korva_writemap();                // the node map, to fnames::iunit; sets its cursors
