import { Check } from 'lucide-react';
import type { CSSProperties } from 'react';
import { LANGUAGE_OPTIONS, LanguageFailedNotice, THEME_OPTIONS, clarityDescription, useAppearance } from '../../appearance';
import type { ThemeChoice } from '../../native';
import { SwitchRow } from './SwitchRow';

function themeNote(theme: ThemeChoice): string {
  if (theme === 'system') return '会随 macOS 的浅色或深色外观自动切换';
  return `始终使用${theme === 'dark' ? '深色' : '浅色'}外观`;
}

/** A miniature window in the theme's colours; "system" is split between the two. */
function ThemePreview({ theme }: { theme: ThemeChoice }) {
  return (
    <span className={`ox-theme-preview is-${theme}`} aria-hidden="true">
      <span className="ox-theme-preview-side" />
      <span className="ox-theme-preview-body">
        <span className="ox-theme-preview-line" />
        <span className="ox-theme-preview-line is-short" />
      </span>
    </span>
  );
}

/** The "外观" card: theme, Liquid Glass clarity, reduced motion and interface language. */
export function AppearanceCard() {
  const appearance = useAppearance();
  const clarity = appearance.glass;
  return (
    <section className="ox-settings-card ds-panel" aria-labelledby="ox-settings-appearance">
      <h2 id="ox-settings-appearance" className="ox-settings-card-title">
        外观
      </h2>
      <div className="ox-theme-options" role="radiogroup" aria-label="外观模式">
        {THEME_OPTIONS.map((option) => {
          const selected = appearance.theme === option.value;
          return (
            <button
              key={option.value}
              type="button"
              role="radio"
              aria-checked={selected}
              className={`ox-theme-option${selected ? ' is-selected' : ''}`}
              onClick={() => appearance.setTheme(option.value)}
            >
              <ThemePreview theme={option.value} />
              <span className="ox-theme-option-label">
                {option.label}
                {selected ? <Check className="ox-theme-option-check" size={14} aria-hidden="true" /> : null}
              </span>
            </button>
          );
        })}
      </div>
      <p className="ox-settings-note">{themeNote(appearance.theme)}</p>

      <div className="ox-glass-setting">
        <div className="ox-settings-row-text">
          <div className="ox-settings-row-label" translate="no">
            Liquid Glass
          </div>
          <div className="ox-settings-row-note">{clarityDescription(clarity)}</div>
        </div>
        <div className="ox-glass-preview" aria-hidden="true">
          <span className="ox-glass-preview-dot is-blue" />
          <span className="ox-glass-preview-dot is-pink" />
          <span className="ox-glass-preview-dot is-green" />
          <span className="ox-glass-preview-pane">{`${clarity}%`}</span>
        </div>
        <div className="ox-glass-slider">
          <span className="ox-glass-slider-end">常规</span>
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            value={clarity}
            aria-label="Liquid Glass 通透度"
            aria-valuetext={`${clarity}%`}
            style={{ '--ox-slider': `${clarity}%` } as CSSProperties}
            onChange={(event) => appearance.setGlass(Number(event.currentTarget.value))}
          />
          <span className="ox-glass-slider-end">清透</span>
        </div>
      </div>

      <SwitchRow
        label="减少动态效果"
        note="关闭页面切换和数字滚动等动画"
        checked={appearance.reduceMotion}
        onToggle={() => appearance.setReduceMotion(!appearance.reduceMotion)}
      />

      <div className="ox-settings-row ox-language-row">
        <div className="ox-settings-row-text">
          <div className="ox-settings-row-label">界面语言</div>
          <div className="ox-settings-row-note">Oxtaven 界面显示的语言</div>
        </div>
        <div className="ox-language-options" role="radiogroup" aria-label="界面语言">
          {LANGUAGE_OPTIONS.map((option) => (
            <button
              key={option.value}
              type="button"
              role="radio"
              lang={option.value}
              translate="no"
              aria-checked={appearance.language === option.value}
              className={`ox-language-option${appearance.language === option.value ? ' is-selected' : ''}`}
              onClick={() => appearance.setLanguage(option.value)}
            >
              {option.label}
            </button>
          ))}
        </div>
        <LanguageFailedNotice className="ox-settings-note" />
      </div>
    </section>
  );
}
