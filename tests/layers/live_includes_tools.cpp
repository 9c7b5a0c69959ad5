// Probe: the live world may not include the headless programs.
#include "tools/batch_run.h"
int probe_live_includes_tools = 0;
