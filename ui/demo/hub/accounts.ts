// The demo hub's accounts: sign-in with the demo credentials, token refresh,
// the signed-in user with the demo organization, and the devices registered
// with it (registration, heartbeat, the organization's list).

import { DEMO_DEVICE_IP, DEMO_MEMBERSHIP, DEMO_ORGANIZATION, DEMO_USER_ID, DEMO_USER_NAME } from "../catalog";
import {
  dataResponse,
  HubError,
  isObject,
  noContent,
  paginated,
  routeTable,
  text,
  type Json,
  type JsonObject,
  type Route,
  type RouteContext,
} from "./http";

export interface DeviceRecord {
  id: string;
  organization_id: string;
  user_id: string;
  device_fingerprint: string;
  device_name: Json;
  platform: Json;
  os_version: Json;
  app_version: Json;
  status: string;
  last_login_at: string;
  last_seen_at: string;
  last_login_ip: string;
  last_sync_at: string | null;
  last_sync_status: string | null;
  extra_data: JsonObject;
}

export interface AccountsOptions {
  demoEmail: string;
  demoPassword: string;
  isoNow: () => string;
  /** The oldest app version the hub still serves, sent with every sign-in when given. */
  minAppVersion?: string;
}

export interface Accounts {
  readonly routes: Route[];
  deviceById(id: string): DeviceRecord | undefined;
}

export function createAccounts({ demoEmail, demoPassword, isoNow, minAppVersion }: AccountsOptions): Accounts {
  let signedInEmail = demoEmail;
  const devices = new Map<string, DeviceRecord>();

  function user(): JsonObject {
    return { id: DEMO_USER_ID, email: signedInEmail, name: DEMO_USER_NAME, status: "active", last_login_at: isoNow() };
  }

  function login({ body }: RouteContext): Response {
    const email = typeof body.email === "string" ? body.email : "";
    const wellFormed = /^\S+@\S+\.\S+$/.test(email);
    if (!wellFormed || body.password !== demoPassword) {
      throw new HubError(401, "INVALID_CREDENTIALS", "Incorrect email or password.");
    }
    signedInEmail = email;
    return dataResponse({
      access_token: `acc_${crypto.randomUUID()}`,
      refresh_token: `ref_${crypto.randomUUID()}`,
      token_type: "bearer",
      expires_in: 900,
      user: user(),
      organizations: [{ ...DEMO_ORGANIZATION }],
      ...(minAppVersion === undefined ? {} : { min_app_version: minAppVersion }),
    });
  }

  function refresh({ body }: RouteContext): Response {
    if (text(body.refresh_token) === undefined)
      throw new HubError(401, "REFRESH_TOKEN_INVALID", "Refresh token invalid.");
    return dataResponse({
      access_token: `acc_${crypto.randomUUID()}`,
      refresh_token: `ref_${crypto.randomUUID()}`,
      token_type: "bearer",
      expires_in: 900,
    });
  }

  function me(): Response {
    const data: JsonObject = {
      user: user(),
      organization: { ...DEMO_ORGANIZATION },
      membership: { ...DEMO_MEMBERSHIP },
    };
    const first = devices.values().next().value;
    if (first !== undefined) {
      data.device = {
        id: first.id,
        device_name: first.device_name,
        platform: first.platform,
        last_login_ip: DEMO_DEVICE_IP,
      };
    }
    return dataResponse(data);
  }

  function gatewayOf(body: JsonObject): Json | undefined {
    if (isObject(body.extra_data) && body.extra_data.gateway !== undefined) return body.extra_data.gateway;
    return body.gateway;
  }

  function registerDevice({ body }: RouteContext): Response {
    const fingerprint = text(body.device_fingerprint);
    const organizationId = text(body.organization_id);
    if (fingerprint === undefined || organizationId === undefined) {
      throw new HubError(422, "VALIDATION_ERROR", "Missing required device fields.");
    }
    const existing = devices.get(fingerprint);
    const stamp = isoNow();
    const extra: JsonObject = { ...(existing?.extra_data ?? {}) };
    const gateway = gatewayOf(body);
    if (gateway !== undefined) extra.gateway = gateway;
    const device: DeviceRecord = {
      id: existing?.id ?? crypto.randomUUID(),
      organization_id: organizationId,
      user_id: DEMO_USER_ID,
      device_fingerprint: fingerprint,
      device_name: body.device_name ?? null,
      platform: body.platform ?? null,
      os_version: body.os_version ?? null,
      app_version: body.app_version ?? null,
      status: "active",
      last_login_at: stamp,
      last_seen_at: stamp,
      last_login_ip: DEMO_DEVICE_IP,
      last_sync_at: existing?.last_sync_at ?? null,
      last_sync_status: existing?.last_sync_status ?? null,
      extra_data: extra,
    };
    devices.set(fingerprint, device);
    return dataResponse(device, existing === undefined ? 201 : 200);
  }

  function deviceById(id: string): DeviceRecord | undefined {
    for (const device of devices.values()) if (device.id === id) return device;
    return undefined;
  }

  function heartbeat({ params, body }: RouteContext): Response {
    const device = deviceById(params[0] as string);
    if (device === undefined) throw new HubError(404, "DEVICE_NOT_FOUND", "Device not found.");
    device.last_seen_at = isoNow();
    if (body.app_version !== undefined) device.app_version = body.app_version;
    if (body.os_version !== undefined) device.os_version = body.os_version;
    const gateway = gatewayOf(body);
    if (gateway !== undefined) device.extra_data = { ...device.extra_data, gateway };
    return dataResponse({ id: device.id, last_seen_at: device.last_seen_at });
  }

  function listDevices({ query }: RouteContext): Response {
    const organizationId = query.get("organization_id");
    if (organizationId === null || organizationId === "")
      throw new HubError(422, "VALIDATION_ERROR", "Missing organization_id.");
    const status = query.get("status");
    const needle = query.get("q")?.toLowerCase();
    const matches = [...devices.values()].filter(
      (device) =>
        device.organization_id === organizationId &&
        (status === null || status === "" || device.status === status) &&
        (needle === undefined ||
          needle === "" ||
          String(device.device_name ?? "")
            .toLowerCase()
            .includes(needle) ||
          device.device_fingerprint.toLowerCase().includes(needle)),
    );
    return paginated(matches, query);
  }

  return {
    routes: routeTable([
      ["POST", "/auth/login", login],
      ["POST", "/auth/refresh", refresh],
      ["POST", "/auth/logout", noContent],
      ["GET", "/me", me],
      ["POST", "/devices/register", registerDevice],
      ["PATCH", "/devices/:id/heartbeat", heartbeat],
      ["GET", "/devices", listDevices],
    ]),
    deviceById,
  };
}
