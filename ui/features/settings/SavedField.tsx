import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../app/hooks";
import { Button, TextField } from "../../components";
import { FieldStatus } from "./SettingsSection";

export type SaveOutcome = { ok: true; shown: string; text: string } | { ok: false; text: string };

export interface SavedFieldProps {
  label: string;
  /** The stored value. */
  stored: string;
  /**
   * "always": the text follows every change of the stored value; "untouched":
   * only while the text still equals the previous stored value.
   */
  follow: "always" | "untouched";
  /** Checks and stores the text; the outcome's text is shown as given. */
  save: (text: string) => Promise<SaveOutcome>;
  type?: "text" | "password";
  placeholder?: string;
  mono?: boolean;
  children?: ReactNode;
}

/** A text field with its own "Save" and a status line, written only on save. */
export function SavedField({
  label,
  stored,
  follow,
  save,
  type = "text",
  placeholder,
  mono = true,
  children,
}: SavedFieldProps) {
  const { t } = useI18n();
  const [text, setText] = useState(stored);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  const previousStored = useRef(stored);
  const statusId = useId();

  useEffect(() => {
    const previous = previousStored.current;
    previousStored.current = stored;
    if (previous === stored) return;
    setText((current) => (follow === "always" || current === previous ? stored : current));
  }, [stored, follow]);

  const onSave = async (): Promise<void> => {
    setSaving(true);
    try {
      const outcome = await save(text);
      if (outcome.ok) setText(outcome.shown);
      setStatus({ ok: outcome.ok, text: outcome.text });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="saved-field">
      <form
        className="saved-field__row"
        onSubmit={(event) => {
          event.preventDefault();
          if (text !== stored && !saving) void onSave();
        }}
      >
        <TextField
          label={label}
          value={text}
          type={type}
          placeholder={placeholder}
          autoComplete={type === "password" ? "new-password" : "off"}
          spellCheck={false}
          className={["saved-field__input", mono ? "saved-field__input--mono" : ""].filter(Boolean).join(" ")}
          invalid={status !== null && !status.ok}
          errorId={statusId}
          onChange={(event) => {
            setText(event.target.value);
            setStatus(null);
          }}
        />
        <Button type="submit" size="small" disabled={text === stored || saving}>
          {t("Save")}
        </Button>
      </form>
      <FieldStatus status={status} id={statusId} />
      {children}
    </div>
  );
}
