import { useEffect, useId, useRef, useState } from "react";
import { ChevronDown, LogOut } from "lucide-react";
import { useI18n } from "../app/hooks";
import { useFocusTrap } from "../components";
import type { HubUser } from "../hub/records";

/** Up to two upper-case initials: the first characters of the name's first two words. */
export function initialsOf(name: string): string {
  return name
    .split(/\s+/)
    .filter((part) => part !== "")
    .slice(0, 2)
    .map((part) => Array.from(part)[0]!.toUpperCase())
    .join("");
}

export interface AccountMenuProps {
  user: Pick<HubUser, "name" | "email">;
  onSignOut: () => void;
}

/** The account button of the top bar and its menu with "Sign out". */
export function AccountMenu({ user, onSignOut }: AccountMenuProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menuId = useId();

  useFocusTrap(menu, open, { onEscape: () => setOpen(false) });

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent | MouseEvent): void => {
      if (root.current !== null && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    return () => document.removeEventListener("mousedown", onPointerDown);
  }, [open]);

  return (
    <div className="account" ref={root}>
      <button
        ref={button}
        type="button"
        className="account__button"
        aria-expanded={open}
        aria-haspopup="menu"
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((value) => !value)}
      >
        <span className="account__avatar" aria-hidden="true">
          {initialsOf(user.name)}
        </span>
        <span className="account__name">{user.name}</span>
        <ChevronDown
          size={14}
          aria-hidden="true"
          className={["account__chevron", open ? "account__chevron--open" : ""].join(" ")}
        />
      </button>
      {open && (
        <div ref={menu} id={menuId} className="account__menu" role="menu" aria-label={user.name}>
          <div className="account__who">
            <span className="account__who-name selectable">{user.name}</span>
            <span className="account__who-email mono selectable">{user.email}</span>
          </div>
          <button
            type="button"
            role="menuitem"
            className="account__item"
            onClick={() => {
              setOpen(false);
              onSignOut();
            }}
          >
            <LogOut size={15} aria-hidden="true" />
            {t("Sign out")}
          </button>
        </div>
      )}
    </div>
  );
}
