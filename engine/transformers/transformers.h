// engine/transformers/transformers.h: what the case reader and the solution
// call of the transformer models.
#pragma once

// Reads the transformer entries of one "TRANSFORMERS:" section of the page
// whose node block begins at node_base; returns with the next section.
void dsmint(int node_base);
