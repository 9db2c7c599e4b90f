// The pieces several pages share: quota levels and summary, display formats, motion helpers, the
// quota badge and page header, the low-quota reminder and toast, the call-unit explainer, the
// WeChat support aside and dialog, the tabs and the inline question with their keyboard, the table
// scroll shell, the icon tile and the status medallion, and the text people or servers wrote.
export * from './quota';
export * from './format';
export { useFormatDate } from './useFormatDate';
export { useFailureLine } from './useFailureLine';
export * from './motion';
export * from './reminder';
export { scrollThumb, type ScrollThumb } from './tableScroll';
export { useModalDialog } from './useDialog';
export { useFocusKept, workingButton, workingField } from './focusKeeping';
export { focusHome, focusLanding, useFocusGuard, useFocusWhenShown } from './focusLanding';
export { ConfirmDialog } from './ConfirmDialog';
export { InlineQuestion, useInlineQuestion } from './InlineQuestion';
export { TabList, tabPanelProps, type TabItem } from './TabList';
export { rovingTarget, useRovingGroup } from './rovingFocus';
export { QuotaBadge } from './QuotaBadge';
export { PageHeader } from './PageHeader';
export { LowQuotaToast } from './LowQuotaToast';
export { CallUnitExplainer, CallUnitExplanation, explainerPosition } from './CallUnitExplainer';
export { SUPPORT_NAME, SUPPORT_QR, WeixinSupportAside, WeixinSupportButton } from './WeixinSupport';
export { TableScrollShell } from './TableScrollShell';
export { IconTile, StatusMedallion } from './Tiles';
export { Written } from './Written';
