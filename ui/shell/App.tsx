import { lazy, Suspense, useEffect } from "react";
import { Navigate, Outlet, Route, Routes } from "react-router";
import { authStore, config, startBackgroundServices } from "../app/context";
import { useAuth } from "../app/hooks";
import { LoginPage } from "../features/login/LoginPage";
import { LaunchAtLoginPrompt } from "./LaunchAtLoginPrompt";
import { Shell } from "./Shell";
import { SplashScreen } from "./SplashScreen";
import "../components/components.css";
import "./shell.css";

// The sign-in page is the first screen of a launch and comes with the interface's first
// script. The signed-in pages are loaded when first shown, so the first screen waits for
// (and the page holds) none of their code.
const DashboardPage = lazy(async () => ({
  default: (await import("../features/dashboard/DashboardPage")).DashboardPage,
}));
const WorkflowsPage = lazy(async () => ({
  default: (await import("../features/workflows/WorkflowsPage")).WorkflowsPage,
}));
const SkillsPage = lazy(async () => ({ default: (await import("../features/skills/SkillsPage")).SkillsPage }));
const McpPage = lazy(async () => ({ default: (await import("../features/mcp/McpPage")).McpPage }));
const ToolboxPage = lazy(async () => ({ default: (await import("../features/toolbox/ToolboxPage")).ToolboxPage }));
const SettingsPage = lazy(async () => ({ default: (await import("../features/settings/SettingsPage")).SettingsPage }));

/** Renders the shell while signed in; otherwise the splash or a redirect to "/login". */
function SignedInGate() {
  const { status } = useAuth();
  if (status === "loading") return <SplashScreen />;
  // The splash, not an empty frame, while the redirect to "/login" takes effect.
  if (status === "unauthenticated")
    return (
      <>
        <SplashScreen />
        <Navigate to="/login" replace />
      </>
    );
  return (
    <Shell>
      {/* The shell stays drawn while a page's code is loaded on its first visit. */}
      <Suspense fallback={null}>
        <Outlet />
      </Suspense>
    </Shell>
  );
}

/** Renders the sign-in page while signed out; otherwise the splash or a redirect to "/". */
function SignedOutGate() {
  const { status } = useAuth();
  if (status === "loading") return <SplashScreen />;
  // The sign-in page (the same element, so it keeps its state) stays on screen
  // while the redirect to the dashboard takes effect: a redirect alone draws nothing.
  return (
    <>
      <LoginPage />
      {status === "authenticated" && <Navigate to="/" replace />}
    </>
  );
}

/**
 * The root of the interface: restores the stored sign-in once, runs the sync
 * scheduler and the launch-at-login question on every route, and holds the
 * route table.
 */
export function App() {
  useEffect(() => {
    void authStore.bootstrap();
  }, []);
  useEffect(() => startBackgroundServices(), []);

  return (
    <>
      <Routes>
        <Route path="/login" element={<SignedOutGate />} />
        <Route element={<SignedInGate />}>
          <Route index element={<DashboardPage />} />
          <Route path="workflows" element={<WorkflowsPage />} />
          <Route path="skills" element={<SkillsPage />} />
          {config.mcpPage && <Route path="mcp" element={<McpPage />} />}
          <Route path="toolbox" element={<ToolboxPage />} />
          <Route path="settings" element={<SettingsPage />} />
          <Route path="*" element={<Navigate to="/" replace />} />
        </Route>
      </Routes>
      <LaunchAtLoginPrompt />
    </>
  );
}
