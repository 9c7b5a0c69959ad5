// Probe: no other folder may include a header private to the model.
#include "model/field_passes.h"
int probe_tools_include_private = 0;
