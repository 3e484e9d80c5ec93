// engine/caseinput/case_reader.h: reading one case from its map and page data files.
#pragma once

void korva_readdata();
