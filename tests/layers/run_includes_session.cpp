// Probe: the run layer may not include the sessions, which step their replay with it.
#include "session/session.h"
int probe_run_includes_session = 0;
