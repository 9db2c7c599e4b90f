import { callBridge } from './native';

/**
 * Calls a named native command with one argument object (its keys are the command's argument
 * names). Resolves with the command's JSON result; rejects with its error text, a plain string.
 */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return callBridge((bridge) => bridge.invoke(name, args)) as Promise<T>;
}
