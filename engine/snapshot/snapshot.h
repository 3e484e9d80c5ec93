// engine/snapshot/snapshot.h: snapshots of the whole simulation state.
#pragma once

void korva_readsnap();
void korva_writesnap();
void korva_snapfile(int mode);
void korva_writeparm(int unit);
