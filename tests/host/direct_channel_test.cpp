// The host's side of the page's direct channel: frames in, answers out, on a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/shell/direct_channel.hpp"
#include "platform/linux/shell/direct_channel_protocol.hpp"

namespace vornix::platform {
namespace {

// The web process's end: sends one call frame and reads the answer frame; nullopt when the host
// closed the channel.
std::optional<std::string> call_over(int fd, std::string_view call) {
  std::string answer;
  if (!send_frame(fd, call) || !receive_frame(fd, answer, kMaxDirectAnswerBytes, 5000)) return std::nullopt;
  return answer;
}

DirectChannels::Answer answers_looks() {
  return [](std::string_view command, const Json& arguments) -> std::optional<CommandResult> {
    if (command == "look") return Json({{"seen", arguments.value("path", "")}});
    if (command == "refused") return fail("Refused here.");
    return std::nullopt;
  };
}

TEST(DirectChannel, AnswersFramesForTheAppPageOnlyAndGivesTheRestBack) {
  DirectChannels channels(answers_looks());
  const int fd = channels.open();
  ASSERT_GE(fd, 0);
  const std::string look = R"({"command":"look","args":{"path":"/a"}})";
  EXPECT_EQ(call_over(fd, look), "") << "not yet the app's page";
  channels.set_app_page(true);
  struct Case {
    std::string call;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {look, "1\n{\"seen\":\"/a\"}"},
      {R"({"command":"refused"})", "0\nRefused here."},
      {R"({"command":"other","args":{}})", ""},  // not answered here: the message path
      {"not json", ""},                          // the message path gives the bridge's refusal
      {R"({"args":{}})", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(call_over(fd, c.call), c.answer) << c.call;
  channels.set_app_page(false);
  EXPECT_EQ(call_over(fd, look), "");
  ::close(fd);
}

TEST(DirectChannel, ClosesOnAnOversizedFrameAndAnswersNothingOnceGone) {
  auto channels = std::make_unique<DirectChannels>(answers_looks());
  channels->set_app_page(true);
  const int oversized = channels->open();
  const int kept = channels->open();
  ASSERT_GE(oversized, 0);
  ASSERT_GE(kept, 0);
  const std::uint32_t too_long = kMaxDirectCallBytes + 1;
  ASSERT_EQ(::send(oversized, &too_long, sizeof too_long, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof too_long));
  char byte = 0;
  EXPECT_EQ(::recv(oversized, &byte, 1, 0), 0) << "the host closed its end";
  ::close(oversized);

  const std::string look = R"({"command":"look","args":{"path":"/b"}})";
  EXPECT_EQ(call_over(kept, look), "1\n{\"seen\":\"/b\"}");
  channels.reset();  // the window is gone: its delegate is no longer asked
  EXPECT_EQ(call_over(kept, look), "");
  ::close(kept);
}

TEST(DirectChannel, OpensNoMoreChannelsThanAViewNeeds) {
  DirectChannels channels(answers_looks());
  std::vector<int> ends;
  for (int fd = channels.open(); fd >= 0; fd = channels.open()) ends.push_back(fd);
  EXPECT_EQ(ends.size(), 4u);
  // A web process gone frees its place once the host's thread sees its end closed.
  ::close(ends.back());
  ends.pop_back();
  int again = -1;
  for (int i = 0; i < 500 && again < 0; ++i) {
    again = channels.open();
    if (again < 0) ::usleep(2000);
  }
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
  for (int fd : ends) ::close(fd);
}

}  // namespace
}  // namespace vornix::platform
