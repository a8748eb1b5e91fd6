export { ResponsePane, ResponseViewer, ResponseStatusSummary } from "./ResponsePane";
export { BodySection, BodyToolbar, BodyView, BinaryBodyView, TRUNCATED_NOTICE } from "./BodySection";
export { TableView } from "./TableView";
export { HeadersTable, CookiesTable } from "./ResponseTables";
export { TestResultsView, ScriptConsole } from "./TestResultsView";
export { EmptyState } from "./EmptyState";
export { TimingBreakdown } from "./TimingBreakdown";
