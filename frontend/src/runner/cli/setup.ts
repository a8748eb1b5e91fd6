// Imported first by each entry of `vantory run`, so every other module finds
// the globals it expects when it is evaluated.
import { installPolyfills } from "./polyfills";

installPolyfills();
