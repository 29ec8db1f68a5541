// The site server as yqtbc starts it: on a free port of 127.0.0.1 and ended
// again; or, in a build without one, a refusal that says so.
#include <gtest/gtest.h>

#include <string>

#include "app/batch/site_server.h"

namespace {

TEST(SiteServer, StartsOnAFreePortOrSaysItIsNotInThisBuild) {
  n_app::n_batch::t_site_server server;
  n_character::t_string problem;
  bool refused = server.start_failed(0, problem);
  if (!n_app::n_batch::t_site_server::available()) {
    EXPECT_TRUE(refused);
    EXPECT_EQ(std::string(problem.text()), "--serve is not in this build (it was built without an HTTP library)");
    EXPECT_EQ(server.port(), 0);
    return;
  }
  ASSERT_FALSE(refused) << problem.text();
  EXPECT_NE(server.port(), 0);
  server.site_written();
  server.stop();
  EXPECT_EQ(server.port(), 0);
  // Stopped, it starts again.
  ASSERT_FALSE(server.start_failed(0, problem)) << problem.text();
  EXPECT_NE(server.port(), 0);
}

}  // namespace
