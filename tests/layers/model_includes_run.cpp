// Probe: the model may not include the run layer, which is built on it.
#include "run/run_description.h"
int probe_model_includes_run = 0;
