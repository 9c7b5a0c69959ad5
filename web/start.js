// Starts the page. Served over http(s) it is the module page.js, which starts its worker
// from worker.js. Opened from a folder on disk (file:), where browsers load no module and
// start no worker from a file, it is trelvash-file.js: the same modules as one classic
// script, which starts the same worker from its own text (made by scripts/web-file.mjs).
//
// The core is built for WebAssembly with its 128-bit vectors (SIMD): a browser without them
// cannot compile it, and the page says so instead of starting.
(() => {
  // The smallest module that uses a vector: one function returning v128.const 0.
  const vectorModule = new Uint8Array([
    0x00,
    0x61,
    0x73,
    0x6d,
    0x01,
    0x00,
    0x00,
    0x00, // magic, version
    0x01,
    0x05,
    0x01,
    0x60,
    0x00,
    0x01,
    0x7b, // types: () -> v128
    0x03,
    0x02,
    0x01,
    0x00, // functions: one of type 0
    0x0a,
    0x16,
    0x01,
    0x14,
    0x00,
    0xfd,
    0x0c,
    ...new Array(16).fill(0),
    0x0b, // its code
  ]);
  if (typeof WebAssembly !== 'object' || !WebAssembly.validate(vectorModule)) {
    document.getElementById('message').textContent =
      'This browser cannot run the simulation: it has no WebAssembly with 128-bit vectors ' +
      '(SIMD), which Chrome and Edge 91, Firefox 89 and Safari 16.4 and later have.';
    return;
  }
  const script = document.createElement('script');
  if (location.protocol === 'file:') {
    script.src = 'trelvash-file.js';
  } else {
    script.type = 'module';
    script.src = 'page.js';
  }
  document.head.append(script);
})();
