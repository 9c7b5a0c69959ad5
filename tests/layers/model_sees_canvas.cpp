// Probe: with the canvas's own header, the same line builds.
#include "model/world.h"
#include "platform/canvas.h"
trelvash::TCanvas probe_canvas(1, 1);
