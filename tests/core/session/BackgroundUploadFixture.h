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

    void SetUp() override
    {
        auto r = CreateServer(ServerKind::Ftp);
        r->Description = "Test server";
        record = r.get();
        cfg.CurrentServerId = cfg.AddServer(std::move(r), false);
        cfg.SetSetting("Log", true);  // so that information lines are kept
        previousBoxes = SetMessageBoxHandler([this](const std::string& text, int type, int buttons) {
            boxes.push_back({text, type, buttons, std::this_thread::get_id()});
            return answerBox(boxes.back());
        });
    }
    void TearDown() override { SetMessageBoxHandler(previousBoxes); }

    // A worker over the fake server; the test sets handlers and starts it.
    std::unique_ptr<BackgroundUpload> MakeWorker(Dispatcher& mainThread, const std::string& target = "")
    {
        auto worker = std::make_unique<BackgroundUpload>(mainThread, cfg, queue, lines);
        worker->TargetDir = target;
        worker->MakeProtocol = [this](ProtocolHost& host) { return std::make_unique<FakeProtocol>(host, server); };
        return worker;
    }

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
