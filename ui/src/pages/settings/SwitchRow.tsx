/** A settings row whose control is a switch: a button with the role switch, labelled by its title. */
export function SwitchRow(props: { label: string; note: string; checked: boolean; onToggle: () => void }) {
  return (
    <div className="ox-settings-row">
      <div className="ox-settings-row-text">
        <div className="ox-settings-row-label">{props.label}</div>
        <div className="ox-settings-row-note">{props.note}</div>
      </div>
      <button
        type="button"
        role="switch"
        className="ox-switch"
        aria-checked={props.checked}
        aria-label={props.label}
        onClick={props.onToggle}
      >
        <span className="ox-switch-knob" aria-hidden="true" />
      </button>
    </div>
  );
}
