// Makes trelvash-file.js, the page as one classic script, for index.html opened from a folder
// on disk: there browsers load no JavaScript module and start no worker from a file, but
// they do run a classic script beside the page and a worker started from a Blob. The script
// holds the page's modules (page.js and those it imports), each in a function of its own as
// a module keeps its names, and the text of the worker: the core as a classic script with
// its WebAssembly inside (emscripten's single-file build), then worker.js. Over http the
// page loads page.js and its worker as modules, and never this script (start.js chooses).
//
//   node scripts/web-file.mjs WEB_DIR SINGLE_JS OUT
//
// The modules are read as this page writes them: an import is one line `import {a, b} from
// './x.js';` (the worker's `import name from './trelvash.js';`), an export a declaration
// that starts a line with `export`. Anything else that imports or exports stops the build
// with the line that does, so that a module this script cannot follow never ships.
import fs from 'node:fs';
import path from 'node:path';

const [webDir, singleJs, out] = process.argv.slice(2);
if (!webDir || !singleJs || !out) {
  console.error('usage: node scripts/web-file.mjs WEB_DIR SINGLE_JS OUT');
  process.exit(2);
}

function fail(message) {
  console.error('web-file.mjs: ' + message);
  process.exit(1);
}

const IMPORT_NAMED = /^import \{([\w\s,]+)\} from '\.\/([\w-]+\.js)';$/;
const IMPORT_DEFAULT = /^import (\w+) from '\.\/([\w-]+\.js)';$/;
const EXPORT = /^export (?:const|let|class|function|async function) (\w+)/;

/// A module's text as a classic script: its imports taken out ({names, from} each), its
/// exports' names, and its lines without `export `.
function readModule(file) {
  const name = path.basename(file);
  const imports = [];
  const exports = [];
  const lines = fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((line, i) => {
      const where = `${name}:${i + 1}`;
      let m = IMPORT_NAMED.exec(line);
      if (m) {
        imports.push({
          names: m[1]
            .split(',')
            .map((s) => s.trim())
            .filter(Boolean),
          from: m[2],
        });
        return '';
      }
      m = IMPORT_DEFAULT.exec(line);
      if (m) {
        imports.push({default: m[1], from: m[2]});
        return '';
      }
      m = EXPORT.exec(line);
      if (m) {
        exports.push(m[1]);
        return line.slice('export '.length);
      }
      if (/^\s*(import|export)\b/.test(line)) {
        fail(`${where}: an import or export that a classic script cannot hold: ${line.trim()}`);
      }
      return line;
    });
  return {name, imports, exports, text: lines.join('\n')};
}

/// Replaces the one place `what` occurs in `text`; fails when it is not there exactly once.
function replaceOnce(text, what, by, where) {
  const at = text.indexOf(what);
  if (at < 0 || text.indexOf(what, at + 1) >= 0) {
    fail(`${where}: expected "${what}" exactly once`);
  }
  return text.slice(0, at) + by + text.slice(at + what.length);
}

const variable = (moduleName) => 'module_' + moduleName.replace(/\W/g, '_');

// --- the worker: the core, then worker.js once the core is ready ----------------------------

const core = fs.readFileSync(singleJs, 'utf8');
if (/\bimport\.meta\b|^export\b/m.test(core)) fail(`${singleJs} is not a classic script`);
const worker = readModule(path.join(webDir, 'worker.js'));
if (
  worker.exports.length > 0 ||
  worker.imports.length !== 1 ||
  worker.imports[0].default !== 'createTrelvash' ||
  worker.imports[0].from !== 'trelvash.js'
) {
  fail('worker.js: expected its one import, createTrelvash from ./trelvash.js');
}
// A classic script has no top-level await: the rest of the worker runs once the core is
// ready, and a core that cannot start is thrown as the module worker throws it, so that the
// page hears of it (its worker's error event).
const workerBody = replaceOnce(
  worker.text,
  'const core = await createTrelvash();\n',
  'createTrelvash().then((core) => {\n',
  'worker.js',
);
if (/\bimport\s*[.(]/.test(workerBody)) fail('worker.js: import.meta or import() in the worker');
const workerSource =
  core +
  "\n;(() => {\n'use strict';\n" +
  workerBody +
  '\n}).catch((error) => setTimeout(() => { throw error; }));\n})();\n';

// --- the page: its modules in the order they are needed, page.js last -----------------------

const modules = [];
function add(name, chain) {
  if (modules.some((m) => m.name === name)) return;
  if (chain.includes(name))
    fail('modules that import each other: ' + [...chain, name].join(' -> '));
  const module = readModule(path.join(webDir, name));
  for (const i of module.imports) {
    if (i.default) fail(`${name}: a default import (${i.default}) the page does not use`);
    add(i.from, [...chain, name]);
    const from = modules.find((m) => m.name === i.from);
    for (const n of i.names) {
      if (!from.exports.includes(n)) fail(`${name}: ${i.from} exports no ${n}`);
    }
  }
  modules.push(module);
}
add('page.js', []);

const parts = [
  '// The page of Trelvash as one classic script, for index.html opened from a folder on',
  "// disk. Made by scripts/web-file.mjs from the page's modules and its worker: edit those.",
  '(() => {',
  "'use strict';",
  'const workerSource = ' + JSON.stringify(workerSource) + ';',
  '// The worker, started from its own text: the page loads no file from its folder here.',
  'function startWorker() {',
  "  return new Worker(URL.createObjectURL(new Blob([workerSource], {type: 'text/javascript'})));",
  '}',
];
for (const m of modules) {
  let text = m.text;
  if (m.name === 'page.js') {
    text = replaceOnce(
      text,
      "new Worker(new URL('./worker.js', import.meta.url), {type: 'module'})",
      'startWorker()',
      'page.js',
    );
  }
  if (/\bimport\s*[.(]/.test(text)) fail(`${m.name}: import.meta or import() in a classic script`);
  const imports = m.imports.map((i) => `const {${i.names.join(', ')}} = ${variable(i.from)};`);
  parts.push(`// --- ${m.name}`);
  parts.push(
    `const ${variable(m.name)} = (() => {`,
    ...imports,
    text,
    `return {${m.exports.join(', ')}};`,
    '})();',
  );
}
parts.push('})();', '');
fs.writeFileSync(out, parts.join('\n'));
