// The store's records, factories, selectors and types. The store itself
// (`useStore`, `createAppStore`) is in ./store: it composes the slices of
// sending, imports and the cloud, whose modules import from here.
export * from "./types";
export * from "./records";
export * from "./preferences";
export * from "./sendAborts";
export * from "./selectors";
export * from "./state";
export { canEdit, viewOnlyMessage, viewOnlyRefusal, type IdMaker, type Notice, type Outcome } from "./logic/outcome";
export type { AppState, AppStore, CreateStoreOptions, GetState, SetState, Slice, StoreControls } from "./store";
export type { DraftChange, SaveTarget } from "./logic/tabs";
