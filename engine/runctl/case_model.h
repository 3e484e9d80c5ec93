// engine/runctl/case_model.h: the four entry points every case model provides.
#pragma once

void dsdyn();        // dynamics pass of the present step
void dsout();        // output pass of the present step
void dsdyn_begin();  // start-of-run configuration pass of the dynamics code
void dsout_begin();  // start-of-run configuration pass of the output code
