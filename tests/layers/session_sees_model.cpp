// Probe: a session sees the world and the platform.
#include "model/world.h"
#include "platform/convert.h"
#include "session/session.h"
int probe_session_sees_model = 0;
