#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/LogLines.h"
#include "core/platform/MessageBox.h"
#include "core/session/BackgroundUpload.h"
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"
#include "tests/core/settings/SettingsTestSupport.h"
#include "tests/core/transfer/FakeProtocol.h"

// What the tests of the upload worker share: a settings store in its own places with one server
// as the current one, a fake server, queue entries from local files, and a message-box recorder.
namespace cobaltern::test {

struct BoxShown {
    std::string Text;
    int Type = 0;
    int Buttons = 0;
    std::thread::id Thread;
};

class UploadThreadFixture : public ::testing::Test {
protected:
    CfgTestEnv env;
    Settings cfg;
    FakeServer server;
    LogLines lines;
    QueueEntryList queue;
    ServerRecord* record = nullptr;
    std::vector<BoxShown> boxes;
    std::function<int(const BoxShown&)> answerBox = [](const BoxShown& box) { return CautiousAnswer(box.Buttons); };
    MessageBoxHandler previousBoxes;
    std::vector<std::unique_ptr<UploadSession>> sessions;

    void SetUp() override
    {
        auto r = CreateServer(ServerKind::Ftp);
        r->Description = "Test server";
        record = r.get();
        cfg.Servers().CurrentId = cfg.Servers().Add(std::move(r), false);
        cfg.Set(setting::Log, true);  // so that information lines are kept
        previousBoxes = SetMessageBoxHandler([this](const std::string& text, int type, int buttons) {
            boxes.push_back({text, type, buttons, std::this_thread::get_id()});
            return answerBox(boxes.back());
        });
    }
    void TearDown() override { SetMessageBoxHandler(previousBoxes); }

    // A worker over the fake server, with a session of the current server; the test sets handlers
    // and starts it. Every session lives as long as the test, so a worker may outlive the next one.
    std::unique_ptr<BackgroundUpload> MakeWorker(Dispatcher& mainThread, const std::string& target = "")
    {
        sessions.push_back(std::make_unique<UploadSession>(cfg, nullptr, queue, lines));
        Session().Choices.TargetDir = target;
        Session().MakeProtocol = [this](ProtocolHost& host) { return std::make_unique<FakeProtocol>(host, server); };
        return std::make_unique<BackgroundUpload>(mainThread, Session());
    }
    // The session of the newest worker.
    UploadSession& Session() { return *sessions.back(); }

    QueueEntry& Queue(const std::string& relPath, uint32_t level = 0, const std::string& content = "0123456789")
    {
        WriteFile(env / ("local/" + relPath), content);
        auto entry = std::make_unique<QueueEntry>();
        entry->InitFromPath(env / ("local/" + relPath), level);
        queue.push_back(std::move(entry));
        return *queue.back();
    }

    bool Logged(const std::string& text) const
    {
        for (const auto& line : lines.Snapshot())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace cobaltern::test
