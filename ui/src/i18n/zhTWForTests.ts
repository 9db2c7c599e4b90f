// The unit tests read zh-TW as the page does once the zh-TW chunk has loaded.
import { takeZhTWConversion } from './dictionaries';
import { zhTWConversion } from './zhTWTables';

takeZhTWConversion(zhTWConversion);
