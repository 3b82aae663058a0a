/*
 * Tests Permissions, which keeps one authorization status per media kind in permissions.json
 * inside the fixture's TempDataDir folder. A status is written in one of three ways: directly with
 * setStatus, through requestAccess using the prompt answer chosen by setPromptAnswer, or through
 * command-line flags that applyCommandLine takes out of argv. TearDown puts both prompt answers
 * back to true, so a denial set in one test cannot reach the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kit/Dispatch.h"
#include "kit/Permissions.h"
#include "kit/testing/TempDataDir.h"

using namespace kit;

namespace {

// Shared between request and the callback through a shared_ptr, so the record still exists if the
// callback runs late; done is signalled only after status and thread are written.
struct Answer {
  Semaphore done;
  AuthorizationStatus status = AuthorizationStatus::NotDetermined;
  std::thread::id thread;
};

// Waits on the semaphore before returning, so callers can read status and thread at once; if the
// wait fails, the test records a failure and status stays NotDetermined.
std::shared_ptr<Answer> request(MediaAccess m) {
  auto a = std::make_shared<Answer>();
  Permissions::requestAccess(m, [a](AuthorizationStatus s) {
    a->status = s;
    a->thread = std::this_thread::get_id();
    a->done.signal();
  });
  EXPECT_TRUE(a->done.wait(5));
  return a;
}

class PermissionsTest : public ::testing::Test {
 protected:
  // Prompt answers are not stored in the data folder, so they are reset here; the requests test
  // needs Camera to answer true.
  void TearDown() override {
    Permissions::setPromptAnswer(MediaAccess::Camera, true);
    Permissions::setPromptAnswer(MediaAccess::Photos, true);
  }
  test::TempDataDir data;
};

}  // namespace

TEST_F(PermissionsTest, StatesAreStoredInTheDataFolder) {
  for (MediaAccess m : {MediaAccess::Camera, MediaAccess::Photos})
    EXPECT_EQ(Permissions::status(m), AuthorizationStatus::NotDetermined);
  ASSERT_TRUE(Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Restricted));
  ASSERT_TRUE(Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Authorized));
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Restricted);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Authorized);
  EXPECT_TRUE(std::filesystem::exists(data.path() / "permissions.json"));
  ASSERT_TRUE(Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::NotDetermined));
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::NotDetermined);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Authorized);

  // A damaged file counts as never asked, and is replaced on the next write.
  std::ofstream(data.path() / "permissions.json") << "[1, 2";
  // The unreadable file gives NotDetermined for Photos even though Authorized was stored before
  // it.
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::NotDetermined);
  EXPECT_TRUE(Permissions::setStatus(MediaAccess::Photos, AuthorizationStatus::Denied));
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);
}

TEST_F(PermissionsTest, RequestsAreAnsweredOnAnotherThreadAndRemembered) {
  // Only Photos is set to deny; Camera keeps the true answer, so the two requests end differently.
  Permissions::setPromptAnswer(MediaAccess::Photos, false);
  auto cam = request(MediaAccess::Camera);
  auto photos = request(MediaAccess::Photos);
  EXPECT_EQ(cam->status, AuthorizationStatus::Authorized);
  EXPECT_EQ(photos->status, AuthorizationStatus::Denied);
  // The callback ran off the test thread, which is why request has to wait on the semaphore.
  EXPECT_NE(cam->thread, std::this_thread::get_id());
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);

  // Once answered, asking again does not prompt: a denial or restriction stands.
  Permissions::setPromptAnswer(MediaAccess::Photos, true);
  // The prompt now answers yes but Denied still comes back, so the stored status is read before
  // any prompt.
  EXPECT_EQ(request(MediaAccess::Photos)->status, AuthorizationStatus::Denied);
  Permissions::setStatus(MediaAccess::Camera, AuthorizationStatus::Restricted);
  EXPECT_EQ(request(MediaAccess::Camera)->status, AuthorizationStatus::Restricted);
}

// applyCommandLine returns how many permission flags it applied and compacts argv in place: other
// arguments keep their order and the null terminator moves down.
TEST_F(PermissionsTest, CommandLineOptionsAreTakenOut) {
  std::string args[] = {"zorvi", "--headless", "--grant-camera", "--deny-photos", "--run-for", "1"};
  char* argv[7];
  for (int i = 0; i < 6; ++i) argv[i] = args[i].data();
  argv[6] = nullptr;
  int argc = 6;
  // Two flags among six arguments: argc goes from 6 to 4.
  EXPECT_EQ(Permissions::applyCommandLine(argc, argv), 2);
  ASSERT_EQ(argc, 4);
  EXPECT_STREQ(argv[1], "--headless");
  EXPECT_STREQ(argv[2], "--run-for");
  EXPECT_STREQ(argv[3], "1");
  EXPECT_EQ(argv[4], nullptr);
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Authorized);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::Denied);

  // Reset stores NotDetermined; with only flags after the program name, argc ends at 1.
  std::string more[] = {"zorvi", "--restrict-camera", "--reset-photos"};
  char* argv2[] = {more[0].data(), more[1].data(), more[2].data(), nullptr};
  argc = 3;
  EXPECT_EQ(Permissions::applyCommandLine(argc, argv2), 2);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(Permissions::status(MediaAccess::Camera), AuthorizationStatus::Restricted);
  EXPECT_EQ(Permissions::status(MediaAccess::Photos), AuthorizationStatus::NotDetermined);
}
