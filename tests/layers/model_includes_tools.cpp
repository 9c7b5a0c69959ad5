// Probe: the model may not include the headless programs.
#include "tools/batch_run.h"
int probe_model_includes_tools = 0;
