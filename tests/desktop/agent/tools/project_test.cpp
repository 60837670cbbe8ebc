#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/agent/tools/project.hpp"

namespace morvane::desktop::agent_project {
namespace {

using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

// A preview worker played by the test: it holds the command channel's
// receiving end and decides when, and whether, to claim and answer.
struct FakeWorker {
  FakeWorker() {
    auto [tx, rx] = channel<PreviewCommand>();
    handle.emplace(std::move(tx));
    commands.emplace(std::move(rx));
  }
  std::optional<PreviewWorkerHandle> handle;
  std::optional<Receiver<PreviewCommand>> commands;
};

// A clock that stands still for `reads` reads, then is 30 s later.
RequestClock jumping_clock(int reads) {
  auto count = std::make_shared<int>(0);
  const auto start = std::chrono::steady_clock::now();
  return [count, start, reads] { return (*count)++ < reads ? start : start + kRequestDeadline; };
}

TEST(ProjectRequests, CancelBeforeTheCallPostsNothing) {
  FakeWorker worker;
  std::atomic<bool> cancel = true;
  EXPECT_EQ(request_import_media(*worker.handle, "/m.mp4", cancel).error(),
            "import media request cancelled before worker claim; not started");
  EXPECT_EQ(worker.commands->try_recv().error(), RecvError::Empty);
}

TEST(ProjectRequests, EndedWorkerIsNotRunning) {
  FakeWorker worker;
  worker.commands.reset();
  std::atomic<bool> cancel = false;
  EXPECT_EQ(request_open_project(*worker.handle, "/p.morvane", cancel).error(),
            "open project request failed: preview worker is not running; not started");
}

TEST(ProjectRequests, AnAnswerIsReturnedUnchanged) {
  FakeWorker worker;
  std::atomic<bool> cancel = false;
  std::thread answer([&] {
    auto command = worker.commands->recv();
    auto* save = std::get_if<PreviewCommand::SaveProjectWithReply>(&command->value);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->path.has_value());
    ASSERT_TRUE(save->request.claim->claim());
    // Claimed: a cancel raised now is ignored and the answer still arrives.
    cancel = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    (void)save->request.reply.send(std::filesystem::path("/saved.morvane"));
  });
  const auto saved = request_save_project(*worker.handle, std::nullopt, cancel);
  answer.join();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, "/saved.morvane");

  cancel = false;
  std::thread refuse([&] {
    auto command = worker.commands->recv();
    auto* save = std::get_if<PreviewCommand::SaveProjectWithReply>(&command->value);
    ASSERT_TRUE(save->request.claim->claim());
    (void)save->request.reply.send(
        std::unexpected(std::string("save project failed: no current project path is bound")));
  });
  EXPECT_EQ(request_save_project(*worker.handle, std::nullopt, cancel).error(),
            "save project failed: no current project path is bound");
  refuse.join();
}

TEST(ProjectRequests, CancelWhileUnclaimedWithdrawsTheRequest) {
  FakeWorker worker;
  std::atomic<bool> cancel = false;
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel = true;
  });
  EXPECT_EQ(request_import_media(*worker.handle, "/m.mp4", cancel).error(),
            "import media request cancelled before worker claim; not started");
  stop.join();
  auto command = worker.commands->try_recv();
  ASSERT_TRUE(command.has_value());
  auto* import = std::get_if<PreviewCommand::ImportMediaWithReply>(&command->value);
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->path, "/m.mp4");
  EXPECT_FALSE(import->request.claim->claim());  // the worker drops it unrun
}

TEST(ProjectRequests, DeadlineBeforeAndAfterTheClaim) {
  FakeWorker worker;
  std::atomic<bool> cancel = false;
  EXPECT_EQ(request_open_project(*worker.handle, "/p.morvane", cancel, jumping_clock(1)).error(),
            "open project request timed out before worker claim; not started after 30000 ms");
  auto late = worker.commands->try_recv();
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(std::get<PreviewCommand::OpenProjectWithReply>(late->value).request.claim->claim());

  // Claimed by the worker, which holds on to it: at the deadline the
  // outcome is unknown.
  std::atomic<bool> claimed = false;
  std::atomic<bool> done = false;
  std::thread claimer([&] {
    auto command = worker.commands->recv();
    ASSERT_TRUE(std::get<PreviewCommand::SaveProjectWithReply>(command->value).request.claim->claim());
    claimed = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const auto start = std::chrono::steady_clock::now();
  const auto slow = request_save_project(*worker.handle, std::nullopt, cancel, [&, first = true]() mutable {
    const bool later = !first;
    first = false;
    return later && claimed ? start + kRequestDeadline : start;
  });
  done = true;
  claimer.join();
  EXPECT_EQ(slow.error(), "save project request timed out after worker claim; outcome unknown after 30000 ms");
}

TEST(ProjectRequests, AWorkerThatDropsTheReplyStoppedBeforeReplying) {
  FakeWorker worker;
  std::atomic<bool> cancel = false;
  std::thread dropper([&] {
    auto command = worker.commands->recv();
    ASSERT_TRUE(std::get<PreviewCommand::ImportMediaWithReply>(command->value).request.claim->claim());
  });  // the command, with its reply end, is dropped here
  EXPECT_EQ(request_import_media(*worker.handle, "/m.mp4", cancel).error(),
            "import media request failed: preview worker stopped before replying; outcome unknown after worker claim");
  dropper.join();

  std::thread unclaimed([&] { (void)worker.commands->recv(); });
  EXPECT_EQ(request_import_media(*worker.handle, "/m.mp4", cancel).error(),
            "import media request failed: preview worker stopped before replying; not started");
  unclaimed.join();
}

}  // namespace
}  // namespace morvane::desktop::agent_project
