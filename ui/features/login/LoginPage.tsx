import { useId, useState, type FormEvent } from "react";
import {
  ArrowRight,
  AtSign,
  BadgeCheck,
  Building2,
  FileCheck,
  LoaderCircle,
  Lock,
  ShieldCheck,
  Sparkles,
  TriangleAlert,
  UserRoundCheck,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import { authStore, config } from "../../app/context";
import { useI18n, useStore } from "../../app/hooks";
import { BrandMark, Button, TextField } from "../../components";
import type { AuthStore } from "../../hub/authStore";
import { LoginBackdrop } from "./LoginBackdrop";
import "./login.css";

const STEPS: ReadonlyArray<{ label: string; icon: LucideIcon; highlight?: boolean }> = [
  { label: "Business process", icon: Building2 },
  { label: "Custom workflow", icon: Workflow },
  { label: "AI digital employee", icon: UserRoundCheck, highlight: true },
  { label: "Expert execution", icon: Sparkles },
];

const ASSURANCES: ReadonlyArray<{ title: string; line: string; icon: LucideIcon }> = [
  { title: "Governed delivery", line: "Built for enterprise standards", icon: ShieldCheck },
  { title: "Scoped access", line: "Role-based and least privilege", icon: Lock },
  { title: "Auditable runs", line: "Complete visibility and logs", icon: FileCheck },
];

/** The left half: what the service is. */
function Presentation() {
  const { t } = useI18n();
  return (
    <section className="login__presentation" aria-label={t("Vornix Labs overview")}>
      <LoginBackdrop />
      <div className="login__wash" aria-hidden="true" />
      <div className="login__presentation-body">
        <BrandMark />
        <div className="login__pitch">
          <p className="login__eyebrow mono">{t("Bespoke AI workflows")}</p>
          <h2 className="login__tagline">
            {t("Custom workflows, delivered as digital employees")}
            <span className="login__tagline-stop">.</span>
          </h2>
          <p className="login__subtagline">
            {t(
              "Vornix Labs designs the workflow for your business, equips it with the right tools, Skills and MCP, then keeps it governed and ready to run.",
            )}
          </p>
        </div>
        <ol className="login__flow" aria-label={t("Workflow delivery path")}>
          {STEPS.map(({ label, icon: Icon, highlight }, index) => (
            <li
              key={label}
              className={["login__step", highlight ? "login__step--highlight" : ""].filter(Boolean).join(" ")}
            >
              <span className="login__step-icon">
                <Icon size={24} strokeWidth={1.6} aria-hidden="true" />
              </span>
              <span className="login__step-label">{t(label)}</span>
              {index < STEPS.length - 1 && <ArrowRight className="login__arrow" size={18} aria-hidden="true" />}
            </li>
          ))}
        </ol>
        <ul className="login__assurances">
          {ASSURANCES.map(({ title, line, icon: Icon }) => (
            <li key={title} className="login__assurance">
              <Icon size={18} aria-hidden="true" className="login__assurance-icon" />
              <span className="login__assurance-title">{t(title)}</span>
              <span className="login__assurance-line">{t(line)}</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

export interface LoginPageProps {
  auth?: Pick<AuthStore, "getState" | "subscribe" | "login">;
  demo?: { email: string; password: string } | null;
}

const BUILD_DEMO = config.demo ? { email: config.demoEmail, password: config.demoPassword } : null;

/** The sign-in page at "/login": the presentation panel and the form. */
export function LoginPage({ auth = authStore, demo = BUILD_DEMO }: LoginPageProps) {
  const { t } = useI18n();
  const error = useStore(auth).error;
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const failed = error !== null && error !== "";
  const errorId = useId();

  const submit = async (event: FormEvent<HTMLFormElement>): Promise<void> => {
    event.preventDefault();
    if (submitting) return;
    setSubmitting(true);
    try {
      await auth.login(email.trim(), password, remember);
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className="login">
      <Presentation />
      <main className="login__form-panel" id="page" tabIndex={-1}>
        <form className="login__form" onSubmit={(event) => void submit(event)}>
          <header className="login__heading">
            <h1 className="login__title">{t("Sign in")}</h1>
            <p className="login__hint">{t("Enter your client workspace.")}</p>
          </header>
          {failed && (
            <div className="login__error" id={errorId} role="alert">
              <TriangleAlert size={16} aria-hidden="true" />
              <span className="selectable">{error}</span>
            </div>
          )}
          <TextField
            label={t("Email")}
            type="email"
            name="email"
            autoComplete="username"
            placeholder="you@company.com"
            icon={<AtSign size={15} />}
            required
            invalid={failed}
            errorId={errorId}
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          <TextField
            label={t("Password")}
            type="password"
            name="password"
            autoComplete="current-password"
            placeholder="••••••••"
            icon={<Lock size={15} />}
            required
            invalid={failed}
            errorId={errorId}
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          <div className="login__remember">
            <label className="login__remember-label">
              <input
                type="checkbox"
                checked={remember}
                disabled={submitting}
                onChange={(event) => setRemember(event.target.checked)}
              />
              <span>{t("Remember this device")}</span>
            </label>
            <span className="login__remember-note">{t("30 days")}</span>
          </div>
          <Button type="submit" variant="primary" fullWidth className="login__submit" disabled={submitting}>
            {submitting ? (
              <>
                <LoaderCircle size={18} aria-hidden="true" className="vx-spin" />
                {t("Signing in…")}
              </>
            ) : (
              t("Sign in")
            )}
          </Button>
          {demo !== null && (
            <div className="login__demo">
              <BadgeCheck size={18} aria-hidden="true" className="login__demo-icon" />
              <div className="login__demo-text">
                <span className="login__demo-title">{t("Sample workspace")}</span>
                <span className="login__demo-account mono selectable">{demo.email}</span>
              </div>
              <button
                type="button"
                className="login__demo-fill"
                onClick={() => {
                  setEmail(demo.email);
                  setPassword(demo.password);
                }}
              >
                {t("Use demo credentials")}
              </button>
            </div>
          )}
          <p className="login__note">
            <Lock size={13} aria-hidden="true" />
            {t("Client workflows are scoped, governed, and delivered with audit-ready controls.")}
          </p>
        </form>
      </main>
    </div>
  );
}
