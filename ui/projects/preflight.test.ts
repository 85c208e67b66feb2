import { describe, expect, it } from "vitest";

import { release, schema2Files } from "../../tests/support/templateRelease";
import { preflightArtifacts } from "./preflight";

describe("preflight", () => {
  it("fetches a URL shared by two files once and then serves only verified bytes", async () => {
    const { workflow, contents } = await release("1.0.0", "rel-1", schema2Files("# Same\n", "# Same\n"));
    const seeds = workflow.initialization!.files!;
    seeds[1]!.download_url = seeds[0]!.download_url;
    const fetched: string[] = [];
    const progress: [number, number | null][] = [];

    const download = await preflightArtifacts(
      workflow,
      async (url) => {
        fetched.push(url);
        return contents.get(url)!;
      },
      () => undefined,
    );

    expect(fetched).toHaveLength(seeds.length - 1);
    expect(await download(seeds[0]!.download_url, (received, total) => progress.push([received, total]))).toEqual(
      new TextEncoder().encode("# Same\n"),
    );
    expect(progress).toEqual([[7, 7]]);
    await expect(download("https://hub.test/other")).rejects.toMatchObject({
      code: "PROJECT_FILE_NOT_STAGED",
      message: "Project delivery requested an artifact that was not preflighted.",
    });
  });
});
