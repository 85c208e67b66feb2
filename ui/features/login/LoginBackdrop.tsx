/**
 * The decorative picture behind the sign-in page's presentation panel: a
 * dotted field, contour arcs and a network of hexagonal stations joined by
 * delivery paths, drawn in the page's blues. Pure SVG, no external assets.
 */

// Stations sit in the top band, along the right edge and in the bottom band,
// leaving the middle of the panel, where the text and the flow stand, calm.
const STATIONS: ReadonlyArray<readonly [x: number, y: number, r: number, strong?: boolean]> = [
  [410, 96, 16],
  [560, 62, 22],
  [704, 146, 34, true],
  [774, 352, 20],
  [770, 596, 28, true],
  [612, 808, 24],
  [440, 846, 16],
];

const PATHS = [
  "M410 96 C 460 70, 510 60, 560 62",
  "M560 62 C 620 70, 670 100, 704 146",
  "M704 146 C 750 210, 780 280, 774 352",
  "M774 352 C 776 430, 774 520, 770 596",
  "M770 596 C 750 690, 690 770, 612 808",
  "M612 808 C 560 840, 500 850, 440 846",
];

function hexagon(cx: number, cy: number, r: number): string {
  const points: string[] = [];
  for (let i = 0; i < 6; i += 1) {
    const angle = (Math.PI / 3) * i - Math.PI / 2;
    points.push(`${(cx + r * Math.cos(angle)).toFixed(1)},${(cy + r * Math.sin(angle)).toFixed(1)}`);
  }
  return points.join(" ");
}

export function LoginBackdrop() {
  return (
    <svg
      className="login-backdrop"
      viewBox="0 0 800 900"
      preserveAspectRatio="xMaxYMid slice"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <pattern id="login-dots" width="22" height="22" patternUnits="userSpaceOnUse">
          <circle cx="2" cy="2" r="1.1" fill="#165cff" opacity="0.16" />
        </pattern>
        <radialGradient id="login-glow" cx="78%" cy="42%" r="60%">
          <stop offset="0" stopColor="#dfe8ff" />
          <stop offset="0.55" stopColor="#eef2fb" />
          <stop offset="1" stopColor="#f8f9fc" />
        </radialGradient>
        <linearGradient id="login-path" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#165cff" stopOpacity="0.55" />
          <stop offset="1" stopColor="#6b8fe8" stopOpacity="0.25" />
        </linearGradient>
      </defs>
      <rect width="800" height="900" fill="url(#login-glow)" />
      <rect width="800" height="900" fill="url(#login-dots)" />
      <g fill="none" stroke="#165cff" strokeOpacity="0.09">
        {[140, 220, 300, 380, 460, 540].map((r) => (
          <circle key={r} cx="690" cy="460" r={r} strokeWidth={r % 160 === 60 ? 1.4 : 1} />
        ))}
      </g>
      <g fill="none" stroke="url(#login-path)" strokeWidth="1.6" strokeLinecap="round">
        {PATHS.map((d) => (
          <path key={d} d={d} />
        ))}
      </g>
      <g fill="none" stroke="#165cff" strokeWidth="1.2" strokeDasharray="2 6" strokeOpacity="0.35">
        <path d="M240 40 C 300 70, 350 90, 410 96" />
        <path d="M440 846 C 360 840, 290 860, 220 890" />
      </g>
      {STATIONS.map(([x, y, r, strong]) => (
        <g key={`${x}-${y}`}>
          <polygon points={hexagon(x, y, r + 10)} fill="#165cff" opacity={strong ? 0.07 : 0.04} />
          <polygon
            points={hexagon(x, y, r)}
            fill="#ffffff"
            fillOpacity="0.85"
            stroke="#165cff"
            strokeOpacity={strong ? 0.6 : 0.35}
            strokeWidth="1.4"
            strokeLinejoin="round"
          />
          <polyline
            points={`${x - r * 0.87},${y - r / 2} ${x},${y} ${x + r * 0.87},${y - r / 2}`}
            fill="none"
            stroke="#165cff"
            strokeOpacity={strong ? 0.45 : 0.25}
            strokeWidth="1.2"
            strokeLinejoin="round"
          />
          <line
            x1={x}
            y1={y}
            x2={x}
            y2={y + r}
            stroke="#165cff"
            strokeOpacity={strong ? 0.3 : 0.18}
            strokeWidth="1.2"
          />
        </g>
      ))}
      <g fill="#165cff">
        {[
          [488, 66],
          [640, 92],
          [748, 250],
          [776, 470],
          [712, 724],
          [526, 838],
        ].map(([cx, cy]) => (
          <circle key={`${cx}-${cy}`} cx={cx} cy={cy} r="3.2" opacity="0.5" />
        ))}
      </g>
    </svg>
  );
}
