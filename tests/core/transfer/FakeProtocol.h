#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/platform/Error.h"
#include "core/transfer/UploadJob.h"
#include "tests/support/TestSupport.h"

// A protocol over an in-memory server tree, for tests of the job's own algorithm. It records the
// commands that change something or move around, with the argument as the job gave it, and puts
// as absolute paths, so a test sees both the walk and where each file landed.
namespace cobaltern::test {

struct FakeServer {
    std::set<std::string> Dirs{"/"};
    std::map<std::string, std::string> Files;  // absolute path → content
    std::string Cwd = "/";
    std::vector<std::string> Calls;  // "CWD x", "MKD x", "PUT /abs[ RESUME]", "RENAME a b"
    std::vector<std::string> Names;  // every name or path handed to the protocol
    cobaltern::ConnectResult ConnectResult = cobaltern::ConnectResult::Connected;
    std::string ConnectWarning;  // given through the job's Warn while connecting
    bool CanResume = true;
    bool RefuseRename = false;
    bool RefuseMkd = false;
    std::map<std::string, int> FailPuts;        // remote name → how many puts of it fail
    std::map<std::string, std::string> Results; // remote name → result the put reports (form servers)
    std::string BlockPutOf;                     // a put of this name waits for Disconnect and then fails
    std::set<std::string> Unenterable;          // absolute directories that CWD refuses
    std::set<std::string> DropListingIn;        // absolute directories whose listing loses the connection

    std::mutex Mutex;
    std::condition_variable Changed;
    bool PutBlocked = false;
    bool Disconnected = false;

    std::string Resolve(const std::string& path) const
    {
        std::vector<std::string> parts;
        if (path.empty() || path[0] != '/') {
            size_t start = 1;
            while (start < Cwd.size()) {
                size_t slash = Cwd.find('/', start);
                if (slash == std::string::npos) slash = Cwd.size();
                parts.push_back(Cwd.substr(start, slash - start));
                start = slash + 1;
            }
        }
        size_t start = 0;
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            if (slash == std::string::npos) slash = path.size();
            std::string part = path.substr(start, slash - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = slash + 1;
        }
        std::string out;
        for (const auto& p : parts) out += "/" + p;
        return out.empty() ? "/" : out;
    }
    void AddDir(const std::string& path)
    {
        std::string abs = Resolve(path);
        for (size_t pos = abs.find('/', 1); pos != std::string::npos; pos = abs.find('/', pos + 1))
            Dirs.insert(abs.substr(0, pos));
        Dirs.insert(abs);
    }
    bool HasFile(const std::string& absPath) const { return Files.count(absPath) > 0; }
};

class FakeProtocol : public Protocol {
public:
    FakeProtocol(ProtocolHost& host, FakeServer& server) : Protocol(host), s_(server) {}

    bool CanResume() override { return s_.CanResume; }
    void Disconnect() override
    {
        std::lock_guard lock(s_.Mutex);
        s_.Disconnected = true;
        s_.Changed.notify_all();
    }
    ConnectResult Connect() override
    {
        if (!s_.ConnectWarning.empty()) Host.Warn(s_.ConnectWarning);
        return s_.ConnectResult;
    }
    bool ChangeDir(const std::string& path) override
    {
        Note("CWD " + path, path);
        std::string abs = s_.Resolve(path);
        if (!s_.Dirs.count(abs) || s_.Unenterable.count(abs)) return false;
        s_.Cwd = abs;
        return true;
    }
    void ListDirectories(std::vector<std::string>& names) override
    {
        s_.Calls.push_back("LIST " + s_.Cwd);
        if (s_.DropListingIn.count(s_.Cwd)) throw Error(UploadErrors::ConnectionLost);
        std::string prefix = s_.Cwd == "/" ? "/" : s_.Cwd + "/";
        for (const auto& d : s_.Dirs)
            if (d.size() > prefix.size() && d.rfind(prefix, 0) == 0 && d.find('/', prefix.size()) == std::string::npos)
                names.push_back(d.substr(prefix.size()));
    }
    int64_t FileSize(const std::string& name) override
    {
        Note("", name);
        auto it = s_.Files.find(s_.Resolve(name));
        return it == s_.Files.end() ? -1 : static_cast<int64_t>(it->second.size());
    }
    bool FileExists(const std::string& name) override
    {
        Note("", name);
        return s_.HasFile(s_.Resolve(name));
    }
    bool MakeDir(const std::string& name) override
    {
        Note("MKD " + name, name);
        std::string abs = s_.Resolve(name);
        if (s_.RefuseMkd || s_.Dirs.count(abs)) return false;
        s_.Dirs.insert(abs);
        return true;
    }
    void Put(QueueEntry& entry, const std::string& remoteName, std::string& result, bool resume) override
    {
        Entry = &entry;
        const std::string name = remoteName.empty() ? entry.FileName : remoteName;
        Note("PUT " + s_.Resolve(name) + (resume ? " RESUME" : ""), name);
        if (name == s_.BlockPutOf) {
            std::unique_lock lock(s_.Mutex);
            s_.PutBlocked = true;
            s_.Changed.wait(lock, [&] { return s_.Disconnected; });
            throw Error(UploadErrors::ConnectionLost);
        }
        if (auto fail = s_.FailPuts.find(name); fail != s_.FailPuts.end() && fail->second > 0) {
            --fail->second;
            throw Error(UploadErrors::ConnectionLost);
        }
        std::string data = ReadFile(entry.LocalPath);
        std::string& stored = s_.Files[s_.Resolve(name)];
        if (resume) stored += data.substr(static_cast<size_t>(entry.ResumeOffset.load()));
        else stored = data;
        // Progress as a client reports it: a first part, then the whole.
        Host.ReportProgress(static_cast<int64_t>(data.size() / 2));
        Host.ReportProgress(static_cast<int64_t>(data.size()));
        if (auto r = s_.Results.find(name); r != s_.Results.end()) result = r->second;
    }
    bool Rename(const std::string& oldName, const std::string& newName) override
    {
        Note("RENAME " + oldName + " " + newName, oldName);
        Note("", newName);
        if (s_.RefuseRename) return false;
        auto node = s_.Files.extract(s_.Resolve(oldName));
        if (node.empty()) return false;
        node.key() = s_.Resolve(newName);
        s_.Files.insert(std::move(node));
        return true;
    }

private:
    void Note(const std::string& call, const std::string& name)
    {
        if (!call.empty()) s_.Calls.push_back(call);
        s_.Names.push_back(name);
    }
    FakeServer& s_;
};

}  // namespace cobaltern::test
