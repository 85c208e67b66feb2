import { beforeEach, describe, expect, it } from "vitest";
import { DEVICE_FINGERPRINT_KEY, clientPlatform, deviceIdentity, deviceOsVersion, osVersionOf } from "./deviceIdentity";

const MAC_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4_1) AppleWebKit/605.1.15 (KHTML, like Gecko)";

beforeEach(() => {
  localStorage.clear();
});

describe("device identity", () => {
  it.each([
    [MAC_AGENT, "macos", "14.4.1"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15", "macos", "10.15"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15.7)", "macos", "10.15.7"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14) AppleWebKit", "macos", "unknown"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows", "10.0"],
    ["Mozilla/5.0 (Windows; U)", "windows", "unknown"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux", "unknown"],
  ])("%s gives platform %s and OS version %s", (agent, platform, version) => {
    const identity = deviceIdentity({
      storage: localStorage,
      userAgent: agent,
      appVersion: "0.1.10",
      newUuid: () => "u",
    });
    expect(identity).toMatchObject({ platform, os_version: version, app_version: "0.1.10" });
    expect(osVersionOf(agent)).toBe(version);
  });

  it.each([
    [MAC_AGENT, "Mac · Vornix Workflow"],
    ["Mozilla/5.0 (Windows NT 10.0)", "Windows PC · Vornix Workflow"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux · Vornix Workflow"],
  ])("names a %s device %s", (agent, name) => {
    expect(
      deviceIdentity({ storage: localStorage, userAgent: agent, appVersion: "0.1.10", newUuid: () => "u" }).device_name,
    ).toBe(name);
  });

  it("creates the fingerprint once, keeps it, and makes a new one after it was deleted", () => {
    let n = 0;
    const environment = {
      storage: localStorage,
      userAgent: MAC_AGENT,
      appVersion: "0.1.10",
      newUuid: () => `uuid-${++n}`,
    };
    expect(deviceIdentity(environment).device_fingerprint).toBe("macos-uuid-1");
    expect(deviceIdentity(environment).device_fingerprint).toBe("macos-uuid-1");
    localStorage.removeItem(DEVICE_FINGERPRINT_KEY);
    expect(deviceIdentity(environment).device_fingerprint).toBe("macos-uuid-2");
  });

  it("inside the desktop host takes the host's platform and system version over the user agent", () => {
    const identity = deviceIdentity({
      storage: localStorage,
      userAgent: MAC_AGENT,
      appVersion: "0.1.10",
      newUuid: () => "u",
      host: { platform: "linux", osVersion: "Debian GNU/Linux 12 (bookworm)" },
    });
    expect(identity).toEqual({
      device_fingerprint: "linux-u",
      device_name: "Linux · Vornix Workflow",
      platform: "linux",
      os_version: "Debian GNU/Linux 12 (bookworm)",
      app_version: "0.1.10",
    });
    expect(deviceOsVersion("Mozilla/5.0 (X11; Linux x86_64)", null)).toBe("unknown");
    expect(deviceOsVersion(MAC_AGENT, { platform: "linux", osVersion: "unknown" })).toBe("unknown");
  });
});

describe("client platform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4_1) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "linux"],
    ["darwin-win-mac hybrid", "macos"],
    ["", "macos"],
  ])("%s is %s", (agent, platform) => {
    expect(clientPlatform(agent)).toBe(platform);
  });
});
