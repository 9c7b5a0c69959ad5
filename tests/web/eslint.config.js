// ESLint for the page's JavaScript and the scripts and tests around it:
//   bash scripts/format.sh        (checks; --fix fixes what ESLint and Prettier can)
// The files are named relative to the top of the clone, which scripts/format.sh runs from.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    languageOptions: {ecmaVersion: 2022, sourceType: 'module'},
    rules: {
      // A name bound and never used is a leftover or a typo; a leading _ says it is meant, and
      // the fields named beside a ...rest are the ones left out of it.
      'no-unused-vars': [
        'error',
        {argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true},
      ],
    },
  },
  // The page: modules in the browser, and the worker in a Web Worker.
  {files: ['web/**/*.js'], languageOptions: {globals: globals.browser}},
  {files: ['web/worker.js'], languageOptions: {globals: globals.worker}},
  // The tests, benchmarks and scripts run under Node; the page tests also hand functions to
  // the browser, which run there.
  {
    files: ['tests/web/**/*.mjs', 'bench/**/*.mjs', 'scripts/**/*.mjs'],
    languageOptions: {globals: {...globals.node, ...globals.browser}},
  },
];
