// The demo hub's catalog: the demo user and organization, four workflows with
// their skills, toolbox command, project template and MCP requirements, and the
// MCP profiles. Plain data; the routes in demoHub.ts shape it into answers.

import { CODEX_SKILLS_PLACEHOLDER, TOOLBOX_PLACEHOLDER } from "../release/targetTemplates";
export const DEMO_USER_ID = "11111111-1111-4111-8111-111111111111";
export const DEMO_USER_NAME = "Avery Demo";
/** Address reported as the last sign-in address of every demo device. */
export const DEMO_DEVICE_IP = "10.20.30.40";

export const DEMO_ORGANIZATION = {
  id: "22222222-2222-4222-8222-222222222222",
  slug: "acme",
  name: "Acme Ltd",
  status: "active",
  role: "customer_owner",
} as const;

export const DEMO_MEMBERSHIP = { role: "customer_owner", status: "active" } as const;

export type DemoToolName = "codex" | "claude_code";
const BOTH: readonly DemoToolName[] = ["codex", "claude_code"];

export interface DemoSkillFile {
  readonly name: string;
  readonly content: string;
}

export interface DemoSkill {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly version: string;
  readonly supportedTools: readonly DemoToolName[];
  readonly enabledByDefault: boolean;
  readonly description: string;
  readonly inputRequirements: string;
  readonly outputDescription: string;
  readonly files: readonly DemoSkillFile[];
}

export interface DemoTool {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly toolVersionId: string;
  readonly version: string;
  readonly kind: string;
  readonly implementation: string;
  readonly pack: string;
  readonly entrypoint: string;
  readonly enabledByDefault: boolean;
  readonly targetPathTemplate: string;
  readonly manifestPayload: Readonly<Record<string, unknown>>;
}

/** A managed release file of a workflow (skills' files are derived from the skills). */
export interface DemoReleaseFile {
  readonly logicalPath: string;
  readonly targetPathTemplate: string;
  readonly content: string;
  readonly fileMode?: string;
  readonly fileRole?: string;
}

export interface DemoSeedFile {
  readonly logicalPath: string;
  readonly content: string;
  readonly fileRole: string;
  readonly ownership: string;
  readonly overwritePolicy: string;
}

export interface DemoRunbookStage {
  readonly id: string;
  readonly label: string;
  readonly promptTemplateLogicalPath: string;
  readonly expectedOutputs: readonly string[];
}

export interface DemoInitialization {
  readonly schemaVersion: string;
  readonly defaultProjectFolder: string;
  readonly requiredVariables: readonly string[];
  readonly createDirectories: readonly string[];
  readonly seedFiles: readonly DemoSeedFile[];
  readonly runbook: readonly DemoRunbookStage[];
}

export interface DemoMcpRequirement {
  readonly mcpProfileId: string;
  readonly slug: string;
  readonly required: boolean;
  readonly authorizationStatus: string;
}

export interface DemoWorkflow {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly description: string;
  readonly version: string;
  readonly releaseId: string;
  readonly releaseNotes: string;
  readonly supportedTools: readonly DemoToolName[];
  readonly updatedAt: string;
  readonly enabledByDefault: boolean;
  readonly autoUpdateByDefault: boolean;
  readonly skills: readonly DemoSkill[];
  readonly tools: readonly DemoTool[];
  readonly files: readonly DemoReleaseFile[];
  readonly mcpRequirements: readonly DemoMcpRequirement[];
  readonly initialization?: DemoInitialization;
}

/** Short Markdown body of a skill file: a heading with the skill name and one sentence. */
function skillDocument(title: string, sentence: string): string {
  return `# ${title}\n\n${sentence}\n`;
}

/** Seed file contents are stored trimmed and end with exactly one line feed. */
function seedText(text: string): string {
  return `${text.trim()}\n`;
}

function toolboxCommand(slug: string, name: string): { tool: DemoTool; file: DemoReleaseFile } {
  const target = `${TOOLBOX_PLACEHOLDER}/bin/${slug}`;
  return {
    tool: {
      id: `tool-${slug}`,
      slug,
      name,
      toolVersionId: `toolv-${slug}-010`,
      version: "0.1.0",
      kind: "network-search",
      implementation: "POSIX shell",
      pack: "core",
      entrypoint: `bin/${slug}`,
      enabledByDefault: true,
      targetPathTemplate: target,
      manifestPayload: { commands: [slug] },
    },
    file: {
      logicalPath: `toolbox/bin/${slug}`,
      targetPathTemplate: target,
      content: `#!/bin/sh\necho "Vornix toolbox ${slug} mock: $*"\n`,
      fileMode: "0755",
      fileRole: "toolbox_entrypoint",
    },
  };
}

const search = toolboxCommand("search", "Search");

const researchSummary: DemoSkill = {
  id: "sk-research-summary",
  slug: "research-summary",
  name: "Research Summary Skill",
  version: "1.1.0",
  supportedTools: BOTH,
  enabledByDefault: true,
  description: "Summarizes collected sources into structured findings.",
  inputRequirements: "A research question and a set of source notes.",
  outputDescription: "A structured summary with key findings and citations.",
  files: [
    {
      name: "SKILL.md",
      content: skillDocument(
        "Research Summary Skill",
        "Summarize the gathered sources into findings, each with its citation.",
      ),
    },
    {
      name: "reference.md",
      content: skillDocument(
        "Research Summary Reference",
        "List every source with its title, address and the date it was read.",
      ),
    },
  ],
};

const seoArticle: DemoSkill = {
  id: "sk-seo-article",
  slug: "seo-article",
  name: "SEO Article Skill",
  version: "2.0.1",
  supportedTools: BOTH,
  enabledByDefault: true,
  description: "Drafts long-form articles optimized for search.",
  inputRequirements: "A topic, target keywords and an audience.",
  outputDescription: "A search-optimized article draft with headings and a meta description.",
  files: [
    {
      name: "SKILL.md",
      content: skillDocument(
        "SEO Article Skill",
        "Write a long-form article around the target keywords for the stated audience.",
      ),
    },
  ],
};

const socialPost: DemoSkill = {
  id: "sk-social-post",
  slug: "social-post",
  name: "Social Post Skill",
  version: "1.0.2",
  supportedTools: ["codex"],
  enabledByDefault: false,
  description: "Turns an article into short social media posts.",
  inputRequirements: "A finished article and the target channels.",
  outputDescription: "A set of short posts, one per channel.",
  files: [
    {
      name: "SKILL.md",
      content: skillDocument("Social Post Skill", "Cut the article into short posts that suit each channel."),
    },
  ],
};

const reportEditing: DemoSkill = {
  id: "sk-report-editing",
  slug: "report-editing",
  name: "Report Editing Skill",
  version: "1.1.0",
  supportedTools: ["claude_code"],
  enabledByDefault: true,
  description: "Edits findings into a polished report.",
  inputRequirements: "Draft findings and a report template.",
  outputDescription: "A formatted report ready to share.",
  files: [
    {
      name: "SKILL.md",
      content: skillDocument(
        "Report Editing Skill",
        "Edit the draft findings into a clear, consistently formatted report.",
      ),
    },
  ],
};

function managedSeed(logicalPath: string, fileRole: string, overwritePolicy: string, text: string): DemoSeedFile {
  return { logicalPath, content: seedText(text), fileRole, ownership: "managed", overwritePolicy };
}

const contentInitialization: DemoInitialization = {
  schemaVersion: "1",
  defaultProjectFolder: "{projects_dir}/{workflow_slug}-{project_slug}",
  requiredVariables: ["account_name", "audience", "content_pillars"],
  createDirectories: ["inputs", "research", "drafts", "assets", "outputs", "publish", "logs"],
  seedFiles: [
    managedSeed(
      "AGENTS.md",
      "instruction",
      "never",
      `
# Content Workflow Agent Notes

- inputs/: briefs, brand guides and material supplied by the customer.
- research/: source notes and findings gathered for the current piece.
- drafts/: working drafts, one file per revision.
- assets/: images and other media for the piece.
- outputs/: finished pieces ready for review.
- publish/: the publish package and its checklist.
- logs/: notes about what was done and when.

When an image is needed, prefer the built-in image generation tool and save the result in assets/.
`,
    ),
    managedSeed(
      "WORKFLOW.md",
      "instruction",
      "never",
      `
# Content Workflow

1. Write the brief in inputs/ from templates/content-brief.md.
2. Research the topic and keep source notes in research/.
3. Draft the piece in drafts/.
4. Review and optimize the draft, then move the final version to outputs/.
5. Assemble the publish package in publish/.
`,
    ),
    managedSeed(
      "templates/project-index.md",
      "template",
      "skip_if_exists",
      `
# Project Index

- Account:
- Audience:
- Content pillars:
- Current stage:
`,
    ),
    managedSeed(
      "templates/content-brief.md",
      "template",
      "skip_if_exists",
      `
# Content Brief

- Topic:
- Goal:
- Audience:
- Key messages:
- Deadline:
`,
    ),
    managedSeed(
      "templates/prompts/research.md",
      "template",
      "skip_if_exists",
      `
# Research

Read the brief in inputs/ and gather sources. Write the source notes to research/source-notes.md.
`,
    ),
    managedSeed(
      "templates/prompts/draft.md",
      "template",
      "skip_if_exists",
      `
# Draft

Use the notes in research/ to write the first draft to drafts/first-draft.md.
`,
    ),
    managedSeed(
      "templates/prompts/publish-pack.md",
      "template",
      "skip_if_exists",
      `
# Publish Pack

Take the final piece from outputs/ and write the publish checklist to publish/checklist.md.
`,
    ),
  ],
  runbook: [
    {
      id: "research",
      label: "Research",
      promptTemplateLogicalPath: "templates/prompts/research.md",
      expectedOutputs: ["research/source-notes.md"],
    },
    {
      id: "draft",
      label: "Draft",
      promptTemplateLogicalPath: "templates/prompts/draft.md",
      expectedOutputs: ["drafts/first-draft.md"],
    },
    {
      id: "publish_pack",
      label: "Publish Pack",
      promptTemplateLogicalPath: "templates/prompts/publish-pack.md",
      expectedOutputs: ["publish/checklist.md"],
    },
  ],
};

export const DEMO_WORKFLOWS: readonly DemoWorkflow[] = [
  {
    id: "wf-toolbox-core",
    slug: "vornix-toolbox-core",
    name: "Vornix Toolbox Core",
    description: "Installs stable Vornix toolbox command entrypoints.",
    version: "0.1.0",
    releaseId: "rel-toolbox-core-010",
    releaseNotes: "Initial managed toolbox search command.",
    supportedTools: BOTH,
    updatedAt: "2026-06-08T09:00:00Z",
    enabledByDefault: true,
    autoUpdateByDefault: true,
    skills: [],
    tools: [search.tool],
    files: [search.file],
    mcpRequirements: [],
  },
  {
    id: "wf-research",
    slug: "research-workflow",
    name: "Research Workflow",
    description: "Gather sources, extract findings, and produce structured research summaries.",
    version: "1.2.0",
    releaseId: "rel-research-120",
    releaseNotes: "Improved source handling and citation extraction.",
    supportedTools: BOTH,
    updatedAt: "2026-05-23T10:35:00Z",
    enabledByDefault: true,
    autoUpdateByDefault: true,
    skills: [researchSummary],
    tools: [],
    files: [],
    mcpRequirements: [
      { mcpProfileId: "mcp-search", slug: "search-mcp", required: true, authorizationStatus: "active" },
    ],
  },
  {
    id: "wf-content",
    slug: "content-workflow",
    name: "Content Workflow",
    description: "Plan, draft, and optimize long-form and social content.",
    version: "1.3.1",
    releaseId: "rel-content-131",
    releaseNotes: "Added an SEO optimization step.",
    supportedTools: BOTH,
    updatedAt: "2026-05-22T16:10:00Z",
    enabledByDefault: true,
    autoUpdateByDefault: true,
    skills: [seoArticle, socialPost],
    tools: [],
    files: [],
    mcpRequirements: [],
    initialization: contentInitialization,
  },
  {
    id: "wf-report",
    slug: "report-writing",
    name: "Report Writing Workflow",
    description: "Turn findings into polished, formatted reports.",
    version: "1.1.0",
    releaseId: "rel-report-110",
    releaseNotes: "Initial report templates.",
    supportedTools: ["claude_code"],
    updatedAt: "2026-05-18T09:00:00Z",
    enabledByDefault: false,
    autoUpdateByDefault: true,
    skills: [reportEditing],
    tools: [],
    files: [],
    mcpRequirements: [],
  },
];

/** The managed files a workflow releases: its own files, then each skill's files. */
export function releaseFilesOf(workflow: DemoWorkflow): DemoReleaseFile[] {
  const skillFiles = workflow.skills.flatMap((skill) =>
    skill.files.map((file) => ({
      logicalPath: `skills/${skill.slug}/${file.name}`,
      targetPathTemplate: `${CODEX_SKILLS_PLACEHOLDER}/${skill.slug}/${file.name}`,
      content: file.content,
    })),
  );
  return [...workflow.files, ...skillFiles];
}

/** Every downloadable demo file by logical path: release files and seed files. */
export function demoArtifactTexts(): Map<string, string> {
  const texts = new Map<string, string>();
  for (const workflow of DEMO_WORKFLOWS) {
    for (const file of releaseFilesOf(workflow)) texts.set(file.logicalPath, file.content);
    for (const seed of workflow.initialization?.seedFiles ?? []) texts.set(seed.logicalPath, seed.content);
  }
  return texts;
}

export interface DemoConfigProperty {
  readonly title: string;
  readonly description: string;
  readonly secret?: boolean;
  readonly enum?: readonly string[];
  readonly default?: string;
}

export interface DemoMcpProfile {
  readonly id: string;
  readonly slug: string;
  readonly name: string;
  readonly type: string;
  readonly description: string;
  readonly authMode: string;
  readonly allowedWorkflowIds: readonly string[];
  readonly configProperties: Readonly<Record<string, DemoConfigProperty>>;
  readonly nonSecretConfig: Readonly<Record<string, string>>;
}

const serviceApiKey: Record<string, DemoConfigProperty> = {
  api_key: { title: "API Key", description: "Service API key (stored locally).", secret: true },
};

export const DEMO_MCP_PROFILES: readonly DemoMcpProfile[] = [
  {
    id: "mcp-search",
    slug: "search-mcp",
    name: "Search MCP",
    type: "search",
    description: "Managed web search connector.",
    authMode: "api_key",
    allowedWorkflowIds: ["wf-research"],
    configProperties: {
      api_key: { title: "API Key", description: "Search provider API key.", secret: true },
      region: { title: "Region", description: "Search region.", enum: ["nz", "au", "us"], default: "nz" },
    },
    nonSecretConfig: { region: "nz" },
  },
  {
    id: "mcp-transcribe",
    slug: "audio-transcription-mcp",
    name: "Audio Transcription MCP",
    type: "audio",
    description: "Transcribes audio to text.",
    authMode: "api_key",
    allowedWorkflowIds: ["wf-content"],
    configProperties: serviceApiKey,
    nonSecretConfig: {},
  },
  {
    id: "mcp-browser",
    slug: "browser-automation-mcp",
    name: "Browser Automation MCP",
    type: "browser",
    description: "Automates browser tasks.",
    authMode: "api_key",
    allowedWorkflowIds: ["wf-research"],
    configProperties: serviceApiKey,
    nonSecretConfig: {},
  },
  {
    id: "mcp-files",
    slug: "file-processing-mcp",
    name: "File Processing MCP",
    type: "files",
    description: "Reads and transforms local files.",
    authMode: "none",
    allowedWorkflowIds: ["wf-content", "wf-report"],
    configProperties: {},
    nonSecretConfig: {},
  },
  {
    id: "mcp-github",
    slug: "github-mcp",
    name: "GitHub MCP",
    type: "github",
    description: "GitHub repository access.",
    authMode: "api_key",
    allowedWorkflowIds: ["wf-report"],
    configProperties: serviceApiKey,
    nonSecretConfig: {},
  },
];

export const DEMO_MCP_VALIDATED_AT = "2026-05-23T10:35:00Z";
export const DEMO_MCP_CHECKED_AT = "2026-05-23T10:36:00Z";
