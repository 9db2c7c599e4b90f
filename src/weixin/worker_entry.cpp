#include "weixin/worker_entry.h"

namespace oxtaven::connect::worker {

Status run() { return fail("the WeChat worker mode is not built in this version"); }

}  // namespace oxtaven::connect::worker
