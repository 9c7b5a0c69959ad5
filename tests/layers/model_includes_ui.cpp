// Probe: the model may not include the window.
#include "ui/CellForm.h"
int probe_model_includes_ui = 0;
