// Probe: the world may not include the live world that drives it.
#include "live/live_world.h"
int probe_model_includes_live = 0;
