import { PlaceholderPage } from "./PlaceholderPage";

/** The settings page ("/settings"). */
export function SettingsPage() {
  return <PlaceholderPage title="Settings" />;
}
