// Lint rules for the page: the TypeScript rules, the import boundaries, no
// import cycles, and one naming scheme for source files.
//
// Boundaries, from the bottom up, each folder importing only the folders
// below it: src/types (the record types) imports nothing of the app;
// src/utils (pure rules) imports types; src/platform (the web view's
// services) imports utils and types; src/lib (the road to data: the
// adapter, the data modules, sign-in) imports those three; src/hooks
// imports those four; src/components (the frame, shared pickers) imports
// those five; a feature in src/features/<feature>/ imports those six, its
// own folder and another feature only through that feature's index.ts; the
// small pages in src/routes import the same, features through their index.
// Only the route table reaches pages directly, and no page imports another
// page.
import fs from 'node:fs';
import path from 'node:path';
import js from '@eslint/js';
import checkFile from 'eslint-plugin-check-file';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const FEATURES = fs.readdirSync(path.join(import.meta.dirname, 'src/features'), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

// The pages: every module the route table loads as a page.
const PAGES = [
  ...fs
    .readFileSync(path.join(import.meta.dirname, 'src/routes-config.tsx'), 'utf8')
    .matchAll(/^import \w+ from '\.\/([^']+)'|lazyPage\(\(\) => import\('\.\/([^']+)'\)/gm),
]
  .map((m) => m[1] ?? m[2])
  .filter((file) => file.startsWith('routes/') || file.startsWith('features/'))
  .map((file) => `./src/${file}.tsx`)
  .filter((file, i, all) => all.indexOf(file) === i);

// The folders from the bottom up; each imports only those below it.
const LAYERS = [
  { folder: 'types', message: 'The record types import nothing of the app.' },
  { folder: 'utils', message: 'Pure rules import only rules and types.' },
  { folder: 'platform', message: 'Web view services import only services, rules and types.' },
  { folder: 'lib', message: 'The road to data never imports hooks, components, features or pages.' },
  { folder: 'hooks', message: 'Hooks never import components, features or pages.' },
  { folder: 'components', message: 'Shared components never import a feature or a page.' },
  { folder: 'features', message: 'A feature never imports a page of src/routes.' },
  { folder: 'routes', message: 'A small page never imports the entry files.' },
];
// The entry files, above every folder.
const TOP = ['./src/App.tsx', './src/main.tsx', './src/routes-config.tsx'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'coverage/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { import: importPlugin, 'react-hooks': reactHooks },
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    settings: {
      'import/resolver': { typescript: { project: './tsconfig.json' }, node: true },
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      'import/no-cycle': 'error',
      'import/no-restricted-paths': [
        'error',
        {
          zones: [
            ...LAYERS.map((layer, i) => ({
              target: `./src/${layer.folder}`,
              from: [...LAYERS.slice(i + 1).map((above) => `./src/${above.folder}`), ...TOP],
              message: layer.message,
            })),
            {
              target: './src/styles',
              from: [...LAYERS.map((layer) => `./src/${layer.folder}`), ...TOP],
              message: 'The shared styles import nothing of the app.',
            },
            ...FEATURES.map((feature) => ({
              target: `./src/features/${feature}`,
              from: FEATURES.filter((other) => other !== feature).map((other) => `./src/features/${other}`),
              except: ['./index.ts'],
              message: 'A feature imports another feature only through its index.ts.',
            })),
            {
              target: ['./src/routes', './src/App.tsx', './src/main.tsx'],
              from: FEATURES.map((feature) => `./src/features/${feature}`),
              except: ['./index.ts'],
              message: 'Outside the route table, a feature is imported only through its index.ts.',
            },
            { target: PAGES, from: PAGES, message: 'A page never imports another page.' },
          ],
        },
      ],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Keys are made by the key maker and asked for only by the families'
    // query options in src/lib/data: every other module names a key
    // through those options or `familyKey`.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/lib/data/**', 'src/lib/adapter/query.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/adapter/query'],
              importNames: ['queryKeys'],
              message: 'Name a key through the query options of its family in src/lib/data.',
            },
          ],
        },
      ],
    },
  },
  {
    // No dashes or underscores in source file names: components and pages
    // PascalCase after what they export, helpers camelCase; type
    // declarations and the two entry files excepted.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.d.ts', 'src/main.tsx', 'src/routes-config.tsx'],
    plugins: { 'check-file': checkFile },
    rules: {
      'check-file/filename-naming-convention': [
        'error',
        {
          'src/components/**/*.tsx': '@(+([A-Z])*([a-zA-Z0-9])|+([a-z])*([a-zA-Z0-9]))',
          'src/routes/**/*.tsx': '@(+([A-Z])*([a-zA-Z0-9])|+([a-z])*([a-zA-Z0-9]))',
          'src/features/**/*.tsx': '@(+([A-Z])*([a-zA-Z0-9])|+([a-z])*([a-zA-Z0-9]))',
          'src/**/*.ts': 'CAMEL_CASE',
        },
        { ignoreMiddleExtensions: true },
      ],
    },
  },
);
