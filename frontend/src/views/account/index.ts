// The account and team views the frame places: header, sidebar, status bar,
// main panel, settings and the root's dialogs.
export { AccountMenu } from "./AccountMenu";
export { WorkspaceMenu } from "./WorkspaceMenu";
export { SyncStatusButton } from "./SyncStatusButton";
export { ViewOnlyBand } from "./ViewOnlyBand";
export { AccountSettingsSection } from "./AccountSettingsSection";
export { AuthDialog } from "./AuthDialog";
export { InvitationsDialog } from "./InvitationsDialog";
export { CreateWorkspaceDialog } from "./CreateWorkspaceDialog";
export { MembersDialog } from "./MembersDialog";
