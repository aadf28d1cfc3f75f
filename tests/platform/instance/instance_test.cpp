#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files/files.h"
#include "platform/instance/instance.h"
#include "tests/support/temp_dir.h"

namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    unsetenv("TMPDIR");
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  TempDir runtime_;
};

// Runs `probe` in a child process and returns its exit code.
int InChild(int (*probe)()) {
  pid_t pid = fork();
  if (pid == 0) _exit(probe());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ProbeState() { return int(SingleInstanceLock("Trovax").state()); }

TEST_F(InstanceTest, SecondCopyLearnsItIsSecond) {
  EXPECT_EQ(InChild(ProbeState), int(InstanceState::First));
  {
    SingleInstanceLock first("Trovax");
    ASSERT_TRUE(first.first());
    EXPECT_EQ(InChild(ProbeState), int(InstanceState::AlreadyRunning));
    SingleInstanceLock sameProcess("Trovax");
    EXPECT_EQ(sameProcess.state(), InstanceState::AlreadyRunning);
    SingleInstanceLock other("Other");
    EXPECT_TRUE(other.first());
  }
  // Released when the holder goes, as when the process ends.
  EXPECT_EQ(InChild(ProbeState), int(InstanceState::First));
}

TEST_F(InstanceTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  std::string target = runtime_.file("elsewhere");
  ASSERT_EQ(symlink(target.c_str(), (UserTempBase() + "Trovax.lock").c_str()), 0);
  SingleInstanceLock lock("Trovax");
  EXPECT_EQ(lock.state(), InstanceState::Unavailable);
  EXPECT_FALSE(PathExists(target));
}

TEST_F(InstanceTest, TemporaryFolderIsPerUser) {
  EXPECT_EQ(UserTempBase(), runtime_.str() + "/");
  EXPECT_EQ(UserTempFolderPath("Trovax"), runtime_.str() + "/Trovax/");
  std::string made = CreateUserTempFolder("Trovax");
  ASSERT_EQ(made, runtime_.str() + "/Trovax/");
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(CreateUserTempFolder("Trovax"), made);  // already there

  // Without a runtime folder the shared temporary folder gets the user's number.
  TempDir shared;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", shared.str().c_str(), 1);
  std::string uid = std::to_string(getuid());
  EXPECT_EQ(UserTempFolderPath("Trovax"), shared.str() + "/Trovax-" + uid + "/");
  WriteFileBytes(shared.file("Trovax-" + uid), "a file in the way");
  EXPECT_EQ(CreateUserTempFolder("Trovax"), "");
  unsetenv("TMPDIR");
  EXPECT_EQ(UserTempBase(), "/tmp/");
}

}  // namespace
