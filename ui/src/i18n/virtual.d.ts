// The zh-TW character table, made by the build from the interface's sources (ui/scripts/zhTWCharTable.ts).
declare module 'virtual:oxtaven-zh-tw-chars' {
  const pairs: string;
  export default pairs;
}
