import { expect, it } from "vitest";
import { demoHubTransport } from "./demo";

it("reaches the page's demo hub by default", async () => {
  const response = await demoHubTransport(new Request("https://hub.example.test/api/v1/me"));
  expect(response.status).toBe(401);
  expect((await response.json()).error.code).toBe("AUTH_EXPIRED");
});
