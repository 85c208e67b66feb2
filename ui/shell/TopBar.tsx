import { authStore } from "../app/context";
import { useAuth } from "../app/hooks";
import { AccountMenu } from "./AccountMenu";

/** The strip above the page: the window's drag region, with the account menu at the right. */
export function TopBar() {
  const { user } = useAuth();
  return (
    <header className="topbar" data-drag-region="">
      {user !== null && <AccountMenu user={user} onSignOut={() => void authStore.logout()} />}
    </header>
  );
}
