// Linked ahead of the WebAssembly programs (scripts/cross.sh wasm, --pre-js). With the real
// file system (NODERAWFS) emscripten takes standard input, output and error for terminals
// whatever they are, so a program that shows a progress line only on a terminal would show
// it in a file or a pipe too; here each is a terminal only where Node says it is.
Module['onRuntimeInitialized'] = function() {
  if (typeof FS == 'undefined') return;  // a program without a file system
  var tty = require('tty');
  for (var fd = 0; fd < 3; fd++) {
    if (FS.streams[fd]) FS.streams[fd].tty = tty.isatty(fd);
  }
};
