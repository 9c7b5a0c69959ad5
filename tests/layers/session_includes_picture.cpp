// Probe: a session may not include the picture of the field (the replay tells its caller
// what to repaint instead).
#include "picture/field_picture.h"
int probe_session_includes_picture = 0;
