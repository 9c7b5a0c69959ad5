/* Linked into every program of the WebAssembly build (scripts/cross.sh wasm): what its C
   library (Debian's emscripten 3.1.6) declares but has none to link, and the code calls. */
#include <errno.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

/* The tests' program runner waits for its child with wait4. No second process is started
   under Node (fork fails there), so there is never a child to wait for. */
pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) {
  (void)pid;
  (void)status;
  (void)options;
  (void)usage;
  errno = ECHILD;
  return -1;
}

/* Its umask only remembers a value of its own, starting at 0777, while files are made by
   Node on the real file system (NODERAWFS) under the process's real umask: this one is
   Node's. */
#include <emscripten.h>
#include <sys/stat.h>

EM_JS(int, trelvash_node_umask, (int mask), { return process.umask(mask); });

mode_t umask(mode_t mask) {
  return (mode_t)trelvash_node_umask((int)(mask & 0777));
}
