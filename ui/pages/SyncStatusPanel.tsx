/** The sidebar's sync status panel. */
export function SyncStatusPanel() {
  return null;
}
