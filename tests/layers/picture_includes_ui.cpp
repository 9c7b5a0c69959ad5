// Probe: a picture may not include the window.
#include "ui/DrawingPanel.h"
int probe_picture_includes_ui = 0;
