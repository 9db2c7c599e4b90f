// The records of a signed-in home view in the test page, shared by the tests that render it.
export const HOME_USAGE = {
  todayTokens: 0,
  monthTokens: 0,
  monthlyFreeCalls: 100,
  monthlyUsedCalls: 766,
  monthlyRemainingCalls: 1234,
  referralBonusCalls: 0,
  purchasedCreditCalls: 0,
  monthlyTotalAvailableCalls: 2000,
  billableCalls: 0,
  estimatedOverageCents: 0,
  overagePriceCentsPerCall: 0,
  overageEnabled: false,
  remainingQuotaPercent: 62,
  lastError: null,
};

export const HOME_BASE = {
  homeState: 'ready',
  installProgress: null,
  updateProgressPhase: 'downloading',
  updateDownload: null,
  usage: HOME_USAGE,
  creditGrants: [],
  referralInfo: { inviteeTask: null, lifetimeBonusCapCalls: 2000 },
  currentCodexVersion: '26.1.0',
  latestCodexVersion: '26.2.0',
  configurationError: '',
  installationError: '',
  updateCheckState: 'idle',
  isOpeningChatGPT: false,
};
