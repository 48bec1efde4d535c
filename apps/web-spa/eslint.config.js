// Lint rules for the page: the TypeScript rules, the import boundaries, no
// import cycles, and one naming scheme for source files.
//
// Boundaries, from the bottom up: src/lib (helpers, the adapter) imports
// only src/lib; src/hooks imports src/lib; src/components (the frame,
// shared pickers) imports src/lib and src/hooks; a feature in
// src/features/<feature>/ imports those three, its own folder and another
// feature only through that feature's index.ts; the small pages in
// src/routes import the same, features through their index.  Only the
// route table reaches pages directly, and no page imports another page.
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
            { target: './src/components', from: './src/routes', message: 'Shared components never import a page.' },
            { target: './src/lib', from: './src/routes', message: 'The library never imports a page.' },
            { target: './src/hooks', from: './src/routes', message: 'Hooks never import a page.' },
            { target: './src/components', from: './src/features', message: 'Shared components never import a feature.' },
            { target: './src/lib', from: './src/features', message: 'The library never imports a feature.' },
            { target: './src/hooks', from: './src/features', message: 'Hooks never import a feature.' },
            { target: './src/lib', from: ['./src/components', './src/hooks'], message: 'The library never imports components or hooks.' },
            { target: './src/hooks', from: './src/components', message: 'Hooks never import components.' },
            { target: './src/features', from: './src/routes', message: 'A feature never imports a page of src/routes.' },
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
