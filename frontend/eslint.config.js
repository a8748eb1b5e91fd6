// Lint of the UI: ESLint's and typescript-eslint's recommended rules, the
// rules of hooks, and Prettier for the layout (`npm run lint` runs both).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  { ignores: ["dist/", "dist-cli/", "node_modules/", "src/snippets/testdata/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ["e2e/**/*.{ts,mjs}", "*.config.{js,ts}", "src/**/*.test.{ts,tsx}"],
    languageOptions: { globals: globals.node },
  },
  {
    // Callbacks handed to the page run in the browser.
    files: ["e2e/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    rules: {
      // Names starting with "_" are deliberately unused (destructured away, placeholders).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
    },
  },
]);
