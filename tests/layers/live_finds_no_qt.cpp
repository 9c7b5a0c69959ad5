// Probe: Qt is not found from the live world; it is plain C++.
#include <QtCore/QObject>
int probe_live_finds_no_qt = 0;
