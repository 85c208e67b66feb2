import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useLocation } from "react-router";
import { applyProjectsRootPolicy, authStore, updateStore } from "../app/context";
import { useAuth, useI18n } from "../app/hooks";
import { RequiredUpdateDialog } from "./RequiredUpdateDialog";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import "./shell.css";

export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

/** The signed-in frame: sidebar, top bar and the scrolling page area. */
export function Shell({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const organizationId = useAuth().organization?.id ?? null;
  const { pathname } = useLocation();
  const page = useRef<HTMLElement>(null);

  // Every route opens at the top: the page area, not the window, is what scrolls.
  useLayoutEffect(() => {
    page.current?.scrollTo(0, 0);
  }, [pathname]);

  // The organization's projects-root policy, whenever the organization changes.
  useEffect(() => {
    if (organizationId === null) return;
    let shown = true;
    const isCurrent = (): boolean => shown && authStore.getState().organization?.id === organizationId;
    void applyProjectsRootPolicy(authStore.getState().organization, isCurrent);
    return () => {
      shown = false;
    };
  }, [organizationId]);

  // An app-update check when the shell appears, then hourly while it is shown.
  useEffect(() => {
    const check = (): void => void updateStore.check().catch(() => undefined);
    check();
    const timer = setInterval(check, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  return (
    <div className="shell">
      {/* The first stop of Tab: straight past the sidebar and the top bar. */}
      <a
        className="skip-link"
        href="#page"
        onClick={(event) => {
          // Focus alone: the address keeps no fragment for the router to see.
          event.preventDefault();
          page.current?.focus();
        }}
      >
        {t("Skip to main content")}
      </a>
      <RequiredUpdateDialog />
      <Sidebar />
      <div className="shell__main">
        <TopBar />
        <main className="shell__page" id="page" ref={page} tabIndex={-1}>
          {children}
        </main>
      </div>
    </div>
  );
}
