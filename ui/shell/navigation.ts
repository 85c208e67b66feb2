import { type LucideIcon, GraduationCap, LayoutDashboard, Package, Settings, Waypoints, Workflow } from "lucide-react";

export interface NavigationItem {
  /** Translation key of the label. */
  label: string;
  path: string;
  icon: LucideIcon;
}

const BEFORE_MCP: readonly NavigationItem[] = [
  { label: "Dashboard", path: "/", icon: LayoutDashboard },
  { label: "Workflow", path: "/workflows", icon: Workflow },
  { label: "Skill", path: "/skills", icon: GraduationCap },
];
const MCP_ITEM: NavigationItem = { label: "MCP", path: "/mcp", icon: Waypoints };
const AFTER_MCP: readonly NavigationItem[] = [
  { label: "Toolbox", path: "/toolbox", icon: Package },
  { label: "Settings", path: "/settings", icon: Settings },
];

/** The sidebar's items in order; "MCP" stands fourth only when the MCP page switch is on. */
export function navigationItems(mcpPage: boolean): readonly NavigationItem[] {
  return mcpPage ? [...BEFORE_MCP, MCP_ITEM, ...AFTER_MCP] : [...BEFORE_MCP, ...AFTER_MCP];
}

/** "Dashboard" is active only on exactly "/", every other item on its path and below. */
export function isActivePath(itemPath: string, pathname: string): boolean {
  if (itemPath === "/") return pathname === "/";
  return pathname === itemPath || pathname.startsWith(`${itemPath}/`);
}
