// engine/caseinput/case_reader.h: reading one case from its map and page data files.
#pragma once

// Reads the case named by fnames::inam: dimensions, network initialisation,
// parameters, then every section of the map file and of the page data files
// it names, up to ENDCASE. Returns with every file closed.
void korva_readdata();

void korva_endcase();  // "ENDCASE:" met
void korva_endpage();  // "ENDPAGE:" reached the case reader
