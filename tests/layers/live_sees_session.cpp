// Probe: the live world sees the session, the picture, the world and the platform.
#include "model/world.h"
#include "picture/field_picture.h"
#include "platform/atomic_file.h"
#include "session/recorder.h"
int probe_live_sees_session = 0;
