import { useI18n } from "../app/hooks";
import { BrandMark } from "../components";

/** Shown while the stored sign-in is being restored. */
export function SplashScreen() {
  const { t } = useI18n();
  return (
    <div className="splash">
      <BrandMark />
      <div className="splash__bar" role="progressbar" aria-label={t("Loading")}>
        <span className="splash__bar-fill" />
      </div>
    </div>
  );
}
