#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/K_CFG.h"
#include "catalogue/K_Log.h"
#include "catalogue/K_Server.h"
#include "platform/MessageBox.h"
#include "tests/catalogue/CatalogueTestSupport.h"
#include "tests/upload/FakeProtocol.h"
#include "upload/K_ThreadedUpload.h"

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
    TCfg cfg;
    FakeServer server;
    LogLines lines;
    TnkFileList queue;
    TnkServer* record = nullptr;
    std::vector<BoxShown> boxes;
    std::function<int(const BoxShown&)> answerBox = [](const BoxShown& box) { return CautiousAnswer(box.Buttons); };
    MessageBoxHandler previousBoxes;

    void SetUp() override
    {
        auto r = CreateServer(0);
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
    std::unique_ptr<TUploadThread> MakeWorker(Dispatcher& mainThread, const std::string& target = "")
    {
        auto worker = std::make_unique<TUploadThread>(mainThread, cfg, queue, lines);
        worker->TargetDir = target;
        worker->MakeProtocol = [this](TUpload& job) { return std::make_unique<FakeProtocol>(job, server); };
        return worker;
    }

    TnkFile& Queue(const std::string& relPath, uint32_t level = 0, const std::string& content = "0123456789")
    {
        WriteFile(env / ("local/" + relPath), content);
        auto entry = std::make_unique<TnkFile>();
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
