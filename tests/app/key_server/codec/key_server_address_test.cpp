/*
 * Tests that KeyServerAddress gives countries 0, 1 and 2 their addresses from the deployment data
 * and any other country an empty address. The data file is named by an environment variable and
 * read again by ReloadDeploymentData. When the named file does not exist, the load still succeeds
 * and built-in defaults answer.
 */
#include "app/key_server/key_server_address.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/resources/deployment_data.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(KeyServerAddress, CountriesZeroToTwoHaveServersFromTheDeploymentData) {
  TempDir dir;
  std::string longHost(300, 'h');
  // Countries 0, 1 and 2 take the texts under 109, 12 and 111, and the 112 entry is read by none
  // of them.
  WriteFileBytes(dir.file("deployment.strings"),
                 "109 \"prod.test/cgi-bin/java_keys.cgi\"\n"
                 "12 \"test.test/cgi-bin/java_keys.cgi\"\n"
                 "111 \"kz.test/cgi-bin/java_keys.cgi\"\n"
                 "112 \"unused.test/cgi-bin/java_keys.cgi\"\n");
  setenv("TROVAX_DEPLOYMENT", dir.file("deployment.strings").c_str(), 1);
  ASSERT_TRUE(ReloadDeploymentData().ok);
  struct Case {
    int country;
    std::string address;
  } cases[] = {
      {0, "prod.test/cgi-bin/java_keys.cgi"},
      {1, "test.test/cgi-bin/java_keys.cgi"},
      {2, "kz.test/cgi-bin/java_keys.cgi"},
      {3, ""},  // the "Store" countries have no key server
      {4, ""},
      {-1, ""},
      {5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyServerAddress(c.country), c.address) << c.country;

  // The address is read into a buffer of 250 places.
  WriteFileBytes(dir.file("deployment.strings"), "109 \"" + longHost + "\"\n");
  ASSERT_TRUE(ReloadDeploymentData().ok);
  EXPECT_EQ(KeyServerAddress(0), std::string(249, 'h'));
  // Dropping the variable and reloading restores the defaults, so later tests don't see this file.
  unsetenv("TROVAX_DEPLOYMENT");
  ASSERT_TRUE(ReloadDeploymentData().ok);
}

TEST(KeyServerAddress, ShippedDefaultsEndInTheServerPath) {
  unsetenv("TROVAX_DEPLOYMENT");
  setenv("TROVAX_DEPLOYMENT", "/nonexistent/deployment.strings", 1);
  ASSERT_TRUE(ReloadDeploymentData().ok);
  for (int country : {0, 1, 2}) {
    std::string address = KeyServerAddress(country);
    EXPECT_TRUE(address.ends_with("/cgi-bin/java_keys.cgi")) << address;
    // The first '/' must be the one that starts the server path, so each default is a bare host
    // followed by that path.
    EXPECT_EQ(address.find('/'), address.find("/cgi-bin")) << address;
  }
  unsetenv("TROVAX_DEPLOYMENT");
}

}  // namespace
