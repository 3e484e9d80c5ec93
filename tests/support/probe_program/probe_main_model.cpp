// The probe program: the probe case model with no hooks set, so that a whole
// process can be driven from its case files and its command line.
