import { useRef, type KeyboardEvent } from "react";
import { type Theme } from "../../store";
import { useStore } from "../../store/store";
import { Button } from "../../ui/Button";
import { SectionHeading } from "../../ui/SectionHeading";
import { Select, type SelectOption } from "../../ui/Select";
import { SettingRow } from "../../ui/SettingRow";
import { Switch } from "../../ui/Switch";
import { ViewHeader } from "../../ui/ViewHeader";
import { cx } from "../../ui/cx";
import { AccountSettingsSection } from "../account";
import "./settings.css";

const FONT_SIZES: readonly SelectOption<number>[] = [11, 12, 13, 14].map((size) => ({
  value: size,
  label: `${size} px`,
}));
const TIMEOUTS: readonly SelectOption<number>[] = [5000, 10000, 30000, 60000].map((ms) => ({
  value: ms,
  label: `${ms / 1000} s`,
}));
const THEMES: readonly Theme[] = ["dark", "light"];

/** The sidebar's settings: appearance, editor and request options, each saved with the preferences. */
export function SettingsView() {
  const settings = useStore((state) => state.settings);
  const updateSettings = useStore((state) => state.updateSettings);

  return (
    <section className="vt-settings" aria-label="Settings">
      <ViewHeader title="Settings" />
      <AccountSettingsSection />
      <div className="vt-settings__group">
        <SectionHeading title="Appearance" />
        <SettingRow label="Theme">
          <ThemeChoice />
        </SettingRow>
      </div>
      <div className="vt-settings__group">
        <SectionHeading title="Editor" />
        <SettingRow label="Font size">
          <Select
            label="Editor font size"
            size="sm"
            align="end"
            value={settings.editorFontSize}
            options={FONT_SIZES}
            onChange={(editorFontSize) => updateSettings({ editorFontSize })}
          />
        </SettingRow>
        <SettingRow label="Wrap long lines" description="Applies to response bodies">
          <Switch
            label="Wrap long lines"
            checked={settings.wrapLines}
            onChange={(wrapLines) => updateSettings({ wrapLines })}
          />
        </SettingRow>
      </div>
      <div className="vt-settings__group">
        <SectionHeading title="Requests" />
        <SettingRow label="Timeout" description="Abort requests that take longer">
          <Select
            label="Request timeout"
            size="sm"
            align="end"
            value={settings.requestTimeoutMs}
            options={TIMEOUTS}
            onChange={(requestTimeoutMs) => updateSettings({ requestTimeoutMs })}
          />
        </SettingRow>
        <SettingRow label="Follow redirects" description="Automatically follow 3xx responses">
          <Switch
            label="Follow redirects"
            checked={settings.followRedirects}
            onChange={(followRedirects) => updateSettings({ followRedirects })}
          />
        </SettingRow>
        <SettingRow label="Verify SSL certificates" description="Turn off for local self-signed servers">
          <Switch
            label="Verify SSL certificates"
            checked={settings.verifySsl}
            onChange={(verifySsl) => updateSettings({ verifySsl })}
          />
        </SettingRow>
      </div>
      <LogFolderGroup />
      <div className="vt-settings__note">
        <div className="vt-settings__version">Vantory 0.1.0</div>
        <div>Your collections, environments and history are stored only on this device.</div>
      </div>
    </section>
  );
}

/** The log's folder, in the desktop app only. */
function LogFolderGroup() {
  const { hasDiagnostics, openLogFolder } = useStore.getState();
  if (!hasDiagnostics()) return null;
  return (
    <div className="vt-settings__group">
      <SectionHeading title="Troubleshooting" />
      <SettingRow label="Log" description="Start-up, errors and failed calls; never request contents">
        <Button size="sm" onClick={() => void openLogFolder()}>
          Open log folder
        </Button>
      </SettingRow>
    </div>
  );
}

/** A two-option radio group; arrow keys move the choice as in any radio group. */
function ThemeChoice() {
  const theme = useStore((state) => state.theme);
  const toggleTheme = useStore((state) => state.toggleTheme);
  const refs = useRef<(HTMLButtonElement | null)[]>([]);

  const choose = (next: Theme) => {
    if (next !== theme) toggleTheme();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(event.key)) return;
    event.preventDefault();
    const next = THEMES.find((option) => option !== theme)!;
    choose(next);
    refs.current[THEMES.indexOf(next)]?.focus();
  };

  return (
    <div role="radiogroup" aria-label="Theme" className="vt-theme-choice" onKeyDown={onKeyDown}>
      {THEMES.map((option, index) => (
        <button
          key={option}
          ref={(el) => {
            refs.current[index] = el;
          }}
          type="button"
          role="radio"
          aria-checked={theme === option}
          tabIndex={theme === option ? 0 : -1}
          className={cx("vt-theme-choice__option", theme === option && "vt-theme-choice__option--on")}
          onClick={() => choose(option)}
        >
          {option === "dark" ? "Dark" : "Light"}
        </button>
      ))}
    </div>
  );
}
