// Theme, settings and the frame's view state. Theme and settings are kept in
// local storage by the store's preferences middleware, not here.

import type { Slice } from "../store";
import type { Settings, SidebarView } from "../types";

export interface SettingsActions {
  toggleTheme(): void;
  updateSettings(fields: Partial<Settings>): void;
  setSidebarView(view: SidebarView): void;
  setInfoPanelOpen(open: boolean): void;
}

export const createSettingsSlice: Slice<SettingsActions> = (set, get) => ({
  toggleTheme: () => set({ theme: get().theme === "light" ? "dark" : "light" }),
  updateSettings: (fields) => set({ settings: { ...get().settings, ...fields } }),
  setSidebarView: (view) => set({ sidebarView: view }),
  setInfoPanelOpen: (open) => set({ infoPanelOpen: open }),
});
