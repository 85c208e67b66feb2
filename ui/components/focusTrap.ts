import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The elements inside a container that Tab can reach, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.hasAttribute("inert") && element.getAttribute("aria-hidden") !== "true",
  );
}

export interface FocusTrapOptions {
  /** Called on Escape; without it Escape does nothing. */
  onEscape?: (() => void) | undefined;
  /** Where focus goes when the trap starts; the first reachable element by default. */
  initialFocus?: RefObject<HTMLElement | null> | undefined;
  /**
   * Give focus back to the element that had it when the trap ends (default
   * true); when nothing had it, to the page's main area.
   */
  restoreFocus?: boolean;
}

/** Where focus goes back to: the element that had it, else the main area (the skip link's target). */
function restoreTo(previous: HTMLElement | null): void {
  if (previous !== null && previous !== document.body && previous.isConnected) previous.focus();
  else document.querySelector<HTMLElement>("main[tabindex]")?.focus();
}

/**
 * Makes everything but `element` and its ancestors inert (out of reach of the
 * pointer, Tab and assistive technology) and returns the undo. Elements
 * already inert are left as they are. What is drawn beside the dialog while
 * it is open (a page that arrives after it) is made inert as it comes.
 */
export function inertOutside(element: HTMLElement): () => void {
  const made: Element[] = [];
  const path: HTMLElement[] = [];
  for (let node: HTMLElement | null = element; node !== null && node !== document.body; node = node.parentElement)
    path.push(node);
  const shut = (sibling: Element): void => {
    if (path.includes(sibling as HTMLElement) || sibling.hasAttribute("inert")) return;
    sibling.setAttribute("inert", "");
    made.push(sibling);
  };
  for (const node of path) Array.from(node.parentElement?.children ?? []).forEach(shut);
  const watcher = new MutationObserver((changes) => {
    for (const change of changes)
      change.addedNodes.forEach((added) => {
        if (added instanceof Element) shut(added);
      });
  });
  for (const node of path) if (node.parentElement !== null) watcher.observe(node.parentElement, { childList: true });
  return () => {
    watcher.disconnect();
    made.forEach((sibling) => sibling.removeAttribute("inert"));
  };
}

/**
 * While active, keeps Tab and Shift+Tab inside the container, moves focus in
 * when it starts, hands Escape to `onEscape`, and gives focus back when it
 * ends. Used by the dialogs and the account menu.
 */
export function useFocusTrap(
  container: RefObject<HTMLElement | null>,
  active: boolean,
  { onEscape, initialFocus, restoreFocus = true }: FocusTrapOptions = {},
): void {
  const escape = useRef(onEscape);
  useLayoutEffect(() => {
    escape.current = onEscape;
  });

  useEffect(() => {
    if (!active) return;
    const root = container.current;
    if (root === null) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = initialFocus?.current ?? focusableIn(root)[0] ?? root;
    if (!root.contains(document.activeElement)) first.focus();

    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key === "Escape") {
        if (escape.current !== undefined) {
          event.preventDefault();
          event.stopPropagation();
          escape.current();
        }
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusableIn(root);
      if (items.length === 0) {
        event.preventDefault();
        root.focus();
        return;
      }
      const head = items[0]!;
      const tail = items[items.length - 1]!;
      const current = document.activeElement;
      if (event.shiftKey && (current === head || !root.contains(current))) {
        event.preventDefault();
        tail.focus();
      } else if (!event.shiftKey && (current === tail || !root.contains(current))) {
        event.preventDefault();
        head.focus();
      }
    };
    // Capture on the document, so focus that escaped (a click on the page) is brought back by Tab.
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      if (restoreFocus) restoreTo(previous);
    };
    // The trap restarts only when it is switched on or off.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);
}
