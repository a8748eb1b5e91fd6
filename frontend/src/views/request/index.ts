// The request editor: tab strip, URL bar, configuration panes and the info
// panel's request header with the save form.
export { RequestPane } from "./RequestPane";
export type { RequestPaneProps } from "./RequestPane";
export { TabStrip } from "./TabStrip";
export { UrlBar } from "./UrlBar";
export { RequestConfig } from "./RequestConfig";
export { RequestHeader, useSavePromptFollowsTab } from "./RequestHeader";
export { SaveForm } from "./SaveForm";
export { KeyValueTable } from "./KeyValueTable";
export { AuthEditor } from "./AuthEditor";
export { BodyEditor } from "./BodyEditor";
export { ScriptPane } from "./ScriptPane";
