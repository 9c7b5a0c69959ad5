// Probe: the world's header brings no canvas; drawing is the pictures' business.
#include "model/world.h"
trelvash::TCanvas probe_canvas(1, 1);
