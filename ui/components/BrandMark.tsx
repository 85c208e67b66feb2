import "./components.css";

export interface BrandMarkProps {
  /** Show the "VORNIX LABS" wordmark beside the glyph (default true). */
  wordmark?: boolean;
  /** White-on-accent form for dark backgrounds. */
  inverted?: boolean;
  className?: string;
}

/** The hexagon glyph: a cube seen corner-on, outer outline plus two inner edges. */
export function BrandGlyph({ size = 21 }: { size?: number }) {
  return (
    <svg className="vx-brand__glyph" width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <path
        d="M12 2.6 20.2 7.3v9.4L12 21.4 3.8 16.7V7.3L12 2.6Z"
        stroke="currentColor"
        strokeWidth="1.35"
        strokeLinejoin="round"
      />
      <path d="M3.8 7.3 12 12l8.2-4.7" stroke="currentColor" strokeWidth="1.35" strokeLinejoin="round" opacity="0.72" />
      <path d="M12 12v9.4" stroke="currentColor" strokeWidth="1.35" opacity="0.42" />
    </svg>
  );
}

/** The product's brand mark: a white rounded square with the glyph, and the wordmark. */
export function BrandMark({ wordmark = true, inverted = false, className }: BrandMarkProps) {
  const classes = ["vx-brand", inverted ? "vx-brand--inverted" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <span className={classes} aria-label={wordmark ? undefined : "Vornix Labs"} role={wordmark ? undefined : "img"}>
      <span className="vx-brand__tile">
        <BrandGlyph />
      </span>
      {wordmark && <span className="vx-brand__wordmark">VORNIX LABS</span>}
    </span>
  );
}
