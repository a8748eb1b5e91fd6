import { useId, type ReactNode } from "react";
import { defaultRequestSettings, type HttpVersionChoice, type RequestSettings } from "../../request/model";
import { useStore } from "../../store/store";
import { Select } from "../../ui/Select";
import {
  DEFAULT_MAX_REDIRECTS,
  HTTP_VERSION_OPTIONS,
  flagChoice,
  flagOptions,
  timeoutOptions,
  type FlagChoice,
} from "./settingsLabels";
import "./request.css";

export interface SettingsPaneProps {
  tabId: string;
  settings: RequestSettings | undefined;
}

/** Settings of this request alone; each "Default" follows the global setting of the same name. */
export function SettingsPane({ tabId, settings }: SettingsPaneProps) {
  const global = useStore((state) => state.settings);
  const updateDraft = useStore((state) => state.updateDraft);
  const maxId = useId();
  const current = settings ?? defaultRequestSettings();
  const set = (fields: Partial<RequestSettings>) =>
    updateDraft(tabId, (draft) => ({ settings: { ...defaultRequestSettings(), ...draft.settings, ...fields } }));
  const follows = current.followRedirects ?? global.followRedirects;

  return (
    <div className="vt-request-settings">
      <SettingLine label="Timeout" description="Abort this request when it takes longer">
        <Select
          label="Request time limit"
          value={current.timeoutMs === null ? "default" : String(current.timeoutMs)}
          options={timeoutOptions(global.requestTimeoutMs, current.timeoutMs)}
          onChange={(value) => set({ timeoutMs: value === "default" ? null : Number(value) })}
        />
      </SettingLine>
      <SettingLine label="Follow redirects" description="Follow 3xx responses to their Location">
        <Select<FlagChoice>
          label="Follow redirects for this request"
          value={flagChoice(current.followRedirects)}
          options={flagOptions(global.followRedirects)}
          onChange={(value) => set({ followRedirects: value === "default" ? null : value === "on" })}
        />
      </SettingLine>
      <SettingLine label="Maximum redirects" description="Fail after this many redirects" htmlFor={maxId}>
        <input
          id={maxId}
          className="vt-input vt-request-settings__number"
          type="number"
          min={0}
          max={100}
          disabled={!follows}
          placeholder={String(DEFAULT_MAX_REDIRECTS)}
          value={current.maxRedirects ?? ""}
          onChange={(event) => {
            const text = event.target.value.trim();
            const value = Number(text);
            set({
              maxRedirects:
                text === "" || !Number.isFinite(value) ? null : Math.max(0, Math.min(100, Math.round(value))),
            });
          }}
        />
      </SettingLine>
      <SettingLine label="Verify TLS certificate" description="Turn off for local self-signed servers">
        <Select<FlagChoice>
          label="Verify TLS certificate for this request"
          value={flagChoice(current.verifySsl)}
          options={flagOptions(global.verifySsl)}
          onChange={(value) => set({ verifySsl: value === "default" ? null : value === "on" })}
        />
      </SettingLine>
      <SettingLine label="HTTP version" description="HTTP/2 is used when the server offers it">
        <Select<HttpVersionChoice>
          label="HTTP version"
          value={current.httpVersion}
          options={HTTP_VERSION_OPTIONS}
          onChange={(httpVersion) => set({ httpVersion })}
        />
      </SettingLine>
      <p className="vt-request-settings__note">Settings left at Default follow the Settings view.</p>
    </div>
  );
}

function SettingLine({
  label,
  description,
  htmlFor,
  children,
}: {
  label: string;
  description: string;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="vt-request-settings__row">
      <div className="vt-request-settings__text">
        <label className="vt-request-settings__label" htmlFor={htmlFor}>
          {label}
        </label>
        <div className="vt-request-settings__description">{description}</div>
      </div>
      <div className="vt-request-settings__control">{children}</div>
    </div>
  );
}
