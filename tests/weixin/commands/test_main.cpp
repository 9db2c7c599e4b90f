// The gtest cases, or the scripted worker when a start command runs this binary's copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "weixin/commands/fake_worker.h"
#include "weixin/worker/worker_start.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], oxtaven::connect::worker::kWorkerFlag) == 0)
    return oxtaven::testing::run_fake_worker();
  if (argc >= 2 && std::strcmp(argv[1], oxtaven::testing::kForeignListenerFlag) == 0)
    return oxtaven::testing::run_foreign_listener(argc > 2 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : 0,
                                                  argc > 3 ? argv[3] : "127.0.0.1");
  if (argc == 3 && std::strcmp(argv[1], oxtaven::testing::kFloodFlag) == 0)
    return oxtaven::testing::run_flood(static_cast<std::uint16_t>(std::atoi(argv[2])));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
