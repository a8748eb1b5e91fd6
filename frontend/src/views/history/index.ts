export { HistoryView } from "./HistoryView";
export { groupHistory, historyDayLabel } from "./historyGroups";
