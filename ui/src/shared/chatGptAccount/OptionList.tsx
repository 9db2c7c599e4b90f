import type { Ref } from 'react';
import { workingButton } from '../focusKeeping';
import { useRovingGroup } from '../rovingFocus';
import type { AccountOption, ChatgptAccountChoice } from './options';

interface OptionListProps {
  label?: string;
  options: AccountOption[];
  selected: ChatgptAccountChoice;
  disabled: boolean;
  /** The option whose note is replaced by `busyNote` (the one being switched to). */
  busy: ChatgptAccountChoice | null;
  busyNote: string;
  onChoose: (choice: ChatgptAccountChoice) => void;
  /** Takes the selected option, for the list to put the focus on. */
  selectedRef?: Ref<HTMLButtonElement>;
}

/**
 * The account options as a radio group with one tab stop; choosing the selected one is reported
 * too (it closes the popover). The arrows move the focus only: choosing quits ChatGPT to switch,
 * so it waits for Space, Enter or a click. While a switch runs the options are aria-disabled, so
 * the one chosen keeps the focus.
 */
export function OptionList({ label, options, selected, disabled, busy, busyNote, onChoose, selectedRef }: OptionListProps) {
  const roving = useRovingGroup(
    'radio',
    options.length,
    options.findIndex((option) => option.choice === selected),
    'all',
  );
  return (
    <div role="radiogroup" aria-label={label} className="ox-account-options" {...roving.groupProps}>
      {options.map((option, index) => (
        <button
          key={option.choice}
          ref={option.choice === selected ? selectedRef : undefined}
          type="button"
          role="radio"
          aria-checked={option.choice === selected}
          className={`ox-account-option${option.choice === selected ? ' is-selected' : ''}`}
          {...roving.itemProps(index)}
          {...workingButton(disabled, () => onChoose(option.choice))}
        >
          <span className="ox-account-option-mark" aria-hidden="true" />
          <span className="ox-account-option-text">
            <strong>{option.title}</strong>
            <span>{busy === option.choice ? busyNote : option.note}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
