import { useI18n } from "../app/hooks";
import { BrandMark } from "../components";

/**
 * Shown while the stored sign-in is being restored. It takes over from the
 * splash that index.html draws before the interface loads, in the same look
 * (the rules are in index.html).
 */
export function SplashScreen() {
  const { t } = useI18n();
  return (
    <div className="boot-splash">
      <BrandMark />
      <div className="boot-splash__bar" role="progressbar" aria-label={t("Loading")}>
        <span className="boot-splash__fill" />
      </div>
    </div>
  );
}
