import { StorageKeys, readLowQuotaReminder, writeItem } from '../native';

/** The low-quota reminder: on unless switched off; a failing store counts as on. */
export const lowQuotaReminderOn = readLowQuotaReminder;

export const setLowQuotaReminder = (on: boolean) => void writeItem(StorageKeys.lowQuotaReminder, on ? 'on' : 'off');
