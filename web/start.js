// Starts the page. Served over http(s) it is the module page.js, which starts its worker
// from worker.js. Opened from a folder on disk (file:), where browsers load no module and
// start no worker from a file, it is trelvash-file.js: the same modules as one classic
// script, which starts the same worker from its own text (made by scripts/web-file.mjs).
(() => {
  const script = document.createElement('script');
  if (location.protocol === 'file:') {
    script.src = 'trelvash-file.js';
  } else {
    script.type = 'module';
    script.src = 'page.js';
  }
  document.head.append(script);
})();
