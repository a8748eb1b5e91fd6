export { EnvironmentSelector } from "./EnvironmentSelector";
export { EnvironmentsView } from "./EnvironmentsView";
export { EnvironmentEditorDialog } from "./EnvironmentEditorDialog";
export { VariablesTable } from "./VariablesTable";
