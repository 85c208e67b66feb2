import { useI18n } from "../../app/hooks";
import { RECOVERED_COPY_NOTICE } from "./consoleRules";

/** One line per copy a write kept of an interrupted earlier write's bytes, inside a message. */
export function RecoveredCopies({ paths }: { paths: readonly string[] | undefined }) {
  const { t } = useI18n();
  if (paths === undefined || paths.length === 0) return null;
  return (
    <>
      {paths.map((path) => (
        <span key={path} className="recovered-copy selectable">
          {t(RECOVERED_COPY_NOTICE, { path })}
        </span>
      ))}
    </>
  );
}
