// The page's stylesheets, imported once by the entry: fonts from the bundled
// packages (the UI is served from the binary, never from a CDN), theme tokens,
// base rules and the building blocks' own styles.
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/500.css";
import "./theme.css";
import "./base.css";
import "./components.css";
