import { NavLink, useLocation } from "react-router";
import { config } from "../app/context";
import { useI18n, useRunningVersion } from "../app/hooks";
import { BrandMark } from "../components";
import { AppUpdatePanel } from "./AppUpdatePanel";
import { SyncStatusPanel } from "./SyncStatusPanel";
import { UpdateCheckButton } from "./UpdateCheckButton";
import { isActivePath, navigationItems } from "./navigation";

// Fixed when the interface starts.
const ITEMS = navigationItems(config.mcpPage);

/** Brand, primary navigation and the footer with sync and update status. */
export function Sidebar() {
  const { t } = useI18n();
  const { pathname } = useLocation();
  const version = useRunningVersion();
  return (
    <aside className="sidebar">
      <div className="sidebar__brand">
        <BrandMark />
      </div>
      <nav className="sidebar__nav" aria-label={t("Primary")}>
        <p className="sidebar__heading vx-eyebrow" aria-hidden="true">
          {t("Navigate")}
        </p>
        <ul className="sidebar__items">
          {ITEMS.map(({ label, path, icon: Icon }) => {
            const active = isActivePath(path, pathname);
            return (
              <li key={path}>
                <NavLink
                  to={path}
                  end={path === "/"}
                  className={["sidebar__item", active ? "sidebar__item--active" : ""].filter(Boolean).join(" ")}
                  aria-current={active ? "page" : undefined}
                >
                  <Icon size={18} aria-hidden="true" />
                  <span>{t(label)}</span>
                </NavLink>
              </li>
            );
          })}
        </ul>
      </nav>
      <div className="sidebar__footer">
        <SyncStatusPanel />
        <AppUpdatePanel />
        <div className="sidebar__version">
          <span className="mono" data-testid="running-version">
            v{version}
          </span>
          <UpdateCheckButton />
        </div>
      </div>
    </aside>
  );
}
