import { Moon, Settings, Sun } from "lucide-react";
import { useStore } from "../../store/store";
import { IconButton } from "../../ui/Button";
import { AccountMenu } from "../account";
import { GlobalSearch } from "./GlobalSearch";

export function Logo() {
  return (
    <div className="vt-logo">
      <svg className="vt-logo__mark" width="30" height="30" viewBox="0 0 32 32" aria-hidden="true">
        <rect width="32" height="32" rx="8" fill="var(--primary)" />
        <path
          d="M9 10l7 13 7-13"
          fill="none"
          stroke="#fff"
          strokeWidth="3"
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      </svg>
      <div className="vt-logo__text">
        <span className="vt-logo__name">Vantory</span>
        <span className="vt-logo__tagline">API made simple</span>
      </div>
    </div>
  );
}

/** The top bar: logo, search, theme switch and settings. */
export function Header() {
  const theme = useStore((state) => state.theme);
  const settingsOpen = useStore((state) => state.sidebarView === "settings");
  const toggleTheme = useStore((state) => state.toggleTheme);
  const setSidebarView = useStore((state) => state.setSidebarView);
  const dark = theme === "dark";

  return (
    <header className="vt-header">
      <div className="vt-header__side">
        <Logo />
      </div>
      <div className="vt-header__center">
        <GlobalSearch />
      </div>
      <div className="vt-header__side vt-header__side--end">
        <IconButton
          label={dark ? "Switch to light theme" : "Switch to dark theme"}
          icon={dark ? <Sun size={17} /> : <Moon size={17} />}
          size="md"
          onClick={toggleTheme}
        />
        <IconButton
          label="Settings"
          icon={<Settings size={17} />}
          size="md"
          bordered
          active={settingsOpen}
          onClick={() => setSidebarView("settings")}
        />
        <AccountMenu />
      </div>
    </header>
  );
}
