// Probe: the platform may not include the model.
#include "model/world.h"
int probe_platform_includes_model = 0;
