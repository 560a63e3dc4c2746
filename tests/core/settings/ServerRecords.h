/*
 * Helpers for building and comparing server records in the catalogue tests. AddEveryKind fills a
 * store with one FTP, one SFTP and one form server whose descriptions begin with A, B and C, so
 * their list order is known. Describe turns a record into one line of text without its id, and
 * DescribeAll gives one such line per record in list order. Two stores can therefore be compared
 * after an export and import that assign new ids.
 */
#pragma once
#include "core/settings/ServerRecord.h"
#include "core/settings/Settings.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Server records for tests of the catalogue: one of each kind with every field set, and a text
// form of a record to compare records by.
namespace cobaltern::test {

// Returns the pointer that AddChild returns, so calls can be nested to build a path, as with
// Photos/2007/Summer & Winter.
inline FolderNode* AddFolder(FolderNode& parent, const std::string& name)
{
    auto folder = std::make_unique<FolderNode>();
    folder->Name = name;
    return parent.AddChild(std::move(folder));
}

inline std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    // Each entry is bracketed so that empty entries and entry boundaries stay visible: {"a", ""}
    // becomes "[a][]".
    for (const auto& l : lines) out += "[" + l + "]";
    return out;
}

// Every field of a record but its id, and its folder paths.
inline std::string Describe(const ServerRecord& s)
{
    std::ostringstream o;
    o << "Protocol=" << int(s.Kind) << " Deleted=" << s.Deleted << " Description=" << s.Description
      << " AutoSort=" << Join(s.AutoSort) << " DefaultDir=" << s.DefaultDir << " RootDir=" << s.RootDir
      << " URLMask=" << s.URLMask;
    // Fields are appended according to the record's dynamic type, so a record prints only the
    // groups its kind has.
    if (auto* w = dynamic_cast<const ServerWithLogin*>(&s))
        o << " Username=" << w->Username << " Password=" << w->Password << " StoredU=" << w->StoredU
          << " StoredP=" << w->StoredP << " Hostname=" << w->Hostname << " Port=" << w->Port;
    if (auto* f = dynamic_cast<const FtpServer*>(&s))
        o << " UsePassiveMode=" << f->UsePassiveMode << " UseTLS=" << int(f->UseTLS) << " ProxyHost=" << f->ProxyHost
          << " ProxyPort=" << f->ProxyPort << " ProxyType=" << int(f->ProxyType)
          << " ProxyUsername=" << f->ProxyUsername << " ProxyPassword=" << f->ProxyPassword;
    if (auto* f = dynamic_cast<const SftpServer*>(&s)) o << " KeyFile=" << f->KeyFile;
    if (auto* h = dynamic_cast<const FormServer*>(&s))
        o << " ActionURL=" << h->ActionURL << " FormFieldFile=" << h->FormFieldFile
          << " AdditionalFormFields=" << Join(h->AdditionalFormFields) << " FileURLRegex=" << h->FileURLRegex
          << " FileURLMatchPos=" << h->FileURLMatchPos;
    std::vector<std::string> paths;
    CollectPaths(s, paths);
    o << " Folders=" << Join(paths);
    return o.str();
}

inline std::vector<std::string> DescribeAll(const Settings& cfg)
{
    std::vector<std::string> out;
    for (const auto& item : cfg.Servers()) out.push_back(Describe(static_cast<const ServerRecord&>(*item)));
    return out;
}

// ServerAt assumes every list item is a ServerRecord. LoginAt uses dynamic_cast on a reference,
// which throws std::bad_cast for a kind without login fields.
inline ServerRecord& ServerAt(Settings& cfg, int index) { return static_cast<ServerRecord&>(*cfg.Servers().List().At(index)); }
inline ServerWithLogin& LoginAt(Settings& cfg, int index)
{
    return dynamic_cast<ServerWithLogin&>(ServerAt(cfg, index));
}

// One server of each kind with every field set to something other than its default.
inline void AddEveryKind(Settings& cfg)
{
    auto ftp = CreateServer(ServerKind::Ftp);
    auto& f = static_cast<FtpServer&>(*ftp);
    // Quotes, angle brackets, an ampersand and a newline make the export and config writers escape
    // the text and restore it on reading.
    f.Description = "A \"quoted\" <ftp> & more\nsecond line";
    f.AutoSort = {"jpg=Photos/2007", "txt=docs with space", "csv=\"q\",x"};
    f.DefaultDir = "Photos";
    f.RootDir = "/var/www";
    f.URLMask = "https://$host/~me$dir$file";
    f.Username = "alice";
    // Non-ASCII letters, dollar signs and a space in the password must survive encryption and the
    // XML round trip.
    f.Password = "pä$$ wörd";
    f.Hostname = "ftp.test";
    f.Port = 2121;
    f.UsePassiveMode = false;
    f.UseTLS = 3;
    f.ProxyHost = "proxy.test";
    f.ProxyPort = 3128;
    f.ProxyType = 4;
    f.ProxyUsername = "pu";
    f.ProxyPassword = "pp";
    FolderNode* photos = AddFolder(f, "Photos");
    AddFolder(*AddFolder(*photos, "2007"), "Summer & Winter");
    AddFolder(*photos, "2008");
    AddFolder(f, "Ünïcode");
    cfg.Servers().Add(std::move(ftp), false);

    auto sftp = CreateServer(ServerKind::Sftp);
    auto& s = static_cast<SftpServer&>(*sftp);
    s.Description = "B sftp";
    s.Username = "bob";
    s.Password = "";
    s.Hostname = "sftp.test";
    s.Port = 22;
    s.KeyFile = "/home/me/.ssh/id_ed25519.ppk";
    s.URLMask = "";
    AddFolder(*AddFolder(s, "deep"), "er");
    cfg.Servers().Add(std::move(sftp), false);

    auto http = CreateServer(ServerKind::Form);
    auto& h = static_cast<FormServer&>(*http);
    h.Description = "C form";
    h.ActionURL = "http://127.0.0.1/upload.php?x=1&y=2";
    h.FormFieldFile = "file";
    // The trailing empty field checks that empty list entries are kept; Join makes them visible as
    // "[]".
    h.AdditionalFormFields = {"MAX_FILE_SIZE=1000", "comment=a, b \"c\"", ""};
    h.FileURLRegex = "<a href=\"(.*?)\">";
    h.FileURLMatchPos = 2;
    cfg.Servers().Add(std::move(http), false);
}

}  // namespace cobaltern::test
