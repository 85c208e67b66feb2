// Records of the hub as the client reads them (members it ignores are left out).

export interface HubUser {
  id: string;
  email: string;
  name: string;
  status: string;
}

export interface HubOrganization {
  id: string;
  slug: string;
  name: string;
  status: string;
  role: string;
}

export interface HubMembership {
  role: string;
  status: string;
}

export interface HubDevice {
  id: string;
  organization_id: string;
  user_id: string;
  device_fingerprint: string;
  device_name: string;
  platform: string;
  os_version: string;
  app_version: string;
  status: string;
  last_seen_at: string | null;
  last_sync_at: string | null;
  last_sync_status: string | null;
}

export interface LoginPayload {
  access_token: string;
  refresh_token: string;
  token_type?: string;
  expires_in?: number;
  user?: HubUser;
  organizations: HubOrganization[];
  min_app_version?: string | null;
}

export interface MeQuery {
  organization_id?: string | null;
  device_id?: string | null;
}

export interface MeResponse {
  user: HubUser;
  organization: HubOrganization;
  membership: HubMembership;
  device?: HubDevice | null;
}

export interface DeviceRegistration {
  organization_id: string;
  device_fingerprint: string;
  device_name: string;
  platform: string;
  os_version: string;
  app_version: string;
}

export interface DeviceHeartbeat {
  app_version: string;
  os_version: string;
}

export interface HubWorkflow {
  id: string;
  slug: string;
  name: string;
  description: string;
  current_version: string | null;
  supported_tools: string[];
  enabled: boolean;
  auto_update: boolean;
  updated_at: string;
}

export interface HubWorkflowDetail extends HubWorkflow {
  release_notes?: string | null;
  skills?: unknown[];
  tools?: unknown[];
  mcp_requirements?: unknown[];
}

export type WorkflowSettingsChange =
  { organization_id: string; enabled: boolean } | { organization_id: string; auto_update: boolean };

export interface WorkflowSettingsResult {
  workflow_id: string;
  enabled: boolean;
  auto_update: boolean;
  pinned_release_id: string | null;
}

export interface ManifestQuery {
  organization_id: string;
  device_id: string;
  platform: string;
  app_version: string;
}

export interface SyncRunCreated {
  id: string;
  status: string;
}

export interface DelegatedCredential {
  type: "customer_access_token";
  accessToken: string;
}
