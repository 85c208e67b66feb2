// The shared presentation elements every page uses (one implementation each).
export { BrandGlyph, BrandMark } from "./BrandMark";
export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Card } from "./Card";
export { Dialog } from "./Dialog";
export { EmptyState } from "./EmptyState";
export { focusableIn, useFocusTrap } from "./focusTrap";
export { ListRow } from "./ListRow";
export { PageHeader } from "./PageHeader";
export { SelectField, type SelectOption } from "./SelectField";
export { SplitView } from "./SplitView";
export { StatusBadge } from "./StatusBadge";
export { StatusDot } from "./StatusDot";
export { StatusMessage } from "./StatusMessage";
export { TextField } from "./TextField";
export { ToggleSwitch } from "./ToggleSwitch";
export { TONES, type Tone } from "./tone";
export {
  DetailHead,
  DetailNote,
  DetailSection,
  FactList,
  ListPageBody,
  type Fact,
  type ListPageBodyProps,
} from "./DetailParts";
